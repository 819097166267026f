// SPDX-License-Identifier: GPL-3.0-or-later
// `tolvane FILE` until the first block's text is painted: starts the real main
// window, opens FILE as the command line does, presses block button 1 as soon
// as it is there and prints the wall-clock times (seconds since the epoch) of
// the Open and of its text painted. It then lets the split run to its end, and the window
// make the button of every block, and prints the longest the window went
// without handling a 10 ms timer meanwhile (the press itself left out), the
// processor time and the peak memory (and the memory before the Open).
//
//   bench_open FILE TEMP_DIR [--first]
//
// With --first it ends once block 1 is painted.
#include "bench_window.h"
#include "main_window/block_buttons.h"
#include "main_window/frm_main.h"
#include "platform/message_boxes.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace tolvane;

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool firstOnly = argc == 4 && QByteArray(argv[3]) == "--first";
    if (argc != 3 && !firstOnly) {
        std::fprintf(stderr, "usage: %s FILE TEMP_DIR [--first]\n", argv[0]);
        return 2;
    }
    const QString file = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString temp = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/');
    frmMain window(SplitEnvironment{temp, GetFreeSpace});
    window.setMessageBoxes(std::make_unique<WarningsToStderr>());
    window.show();
    int status = 1;
    bool pressed = false;
    const auto *strip = window.findChild<BlockButtons *>(QStringLiteral("blockStrip"));
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    double splitEnded = 0;
    long idleKb = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        if (!pressed) {
            if (auto *first = window.findChild<QPushButton *>(QStringLiteral("cmdLoadFile1"))) {
                first->click();
                window.findChild<QPlainTextEdit *>(QStringLiteral("txtBox"))->viewport()->repaint();
                std::printf("first_block_painted_at=%.3f\n", Now());
                std::fflush(stdout);
                pressed = true;
                status = 0;
                sinceTick.restart(); // the press is the user's own wait, not a stall of the split
                if (firstOnly) {
                    ticks.stop();
                    window.close();
                    return;
                }
            }
        }
        if (!window.splitting() && splitEnded == 0)
            splitEnded = Now();
        if (splitEnded > 0 && strip->pending() == 0) {
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            const auto seconds = [](const timeval &t) {
                return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
            };
            std::printf("split_ended_at=%.3f buttons_made_at=%.3f longest_gui_gap_ms=%lld "
                        "cpu_user_s=%.3f cpu_sys_s=%.3f idle_kb=%ld peak_kb=%ld\n",
                        splitEnded, Now(), static_cast<long long>(longestGap),
                        seconds(usage.ru_utime), seconds(usage.ru_stime), idleKb,
                        static_cast<long>(usage.ru_maxrss));
            ticks.stop();
            window.close();
        }
    });
    QTimer::singleShot(0, &window, [&] {
        rusage idle{};
        ::getrusage(RUSAGE_SELF, &idle);
        idleKb = idle.ru_maxrss; // the window on screen, nothing open
        std::printf("open_at=%.3f\n", Now());
        window.OpenPath(file);
        sinceTick.start();
        ticks.start();
    });
    QApplication::exec();
    return status;
}
