// SPDX-License-Identifier: GPL-3.0-or-later
// 查找结果 with millions of rows, in a real main window: the memory the list
// takes, the time to paint it at any row, and the time to save what it lists.
//
//   bench_results FILE TEMP_DIR LIST_TEXT SAVE_TEXT SAVE_TO
//
// Opens FILE (split into TEMP_DIR), finds LIST_TEXT with 全部查找 and prints
// the resident memory above what it was before, then the time to paint the
// list scrolled to 50 rows taken at random (median and longest); then finds
// SAVE_TEXT and times 保存结果 into SAVE_TO, from the click until it is told
// saved. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "bench_window.h"
#include "block_store/free_space.h"
#include "main_window/finder.h"
#include "main_window/frm_main.h"
#include "tool_windows/find_results.h"
#include "tool_windows/find_window.h"
#include "tool_windows/hit_table.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QRandomGenerator>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

using namespace tolvane;

namespace {

long ResidentKiB()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

template <class F> void RunUntil(F done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FILE TEMP_DIR LIST_TEXT SAVE_TEXT SAVE_TO\n", argv[0]);
        return 2;
    }
    const QString file = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString temp = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/');
    const QString saveTo = QDir(QString::fromLocal8Bit(argv[5])).absolutePath();
    frmMain window(SplitEnvironment{temp, GetFreeSpace});
    window.setMessageBoxes(std::make_unique<WarningsToStderr>());
    window.setDialog(std::make_unique<OneAnswer>(file, saveTo));
    window.show();
    window.OpenPath(file);
    RunUntil([&] { return !window.splitting(); });
    window.finder().ShowFind();

    const auto findAll = [&](const char *text) {
        window.finder().findWindow()->setText(QString::fromUtf8(text));
        window.finder().FindAll();
        RunUntil([&] { return !window.finder().searching(); });
        QCoreApplication::processEvents();
    };
    const long idle = ResidentKiB();
    const auto found = std::chrono::steady_clock::now();
    findAll(argv[3]);
    const double findSeconds = SecondsSince(found);
    const long listed = ResidentKiB();
    FindResults *results = window.finder().findResults();
    auto *list = results->findChild<HitTable *>(QStringLiteral("lstHits"));
    const int rows = results->hits().rowCount();
    std::printf("rows=%d find_seconds=%.3f memory_kb=%ld\n", rows, findSeconds, listed - idle);

    std::vector<double> paints;
    QRandomGenerator random(7);
    for (int i = 0; i < 50 && rows > 0; ++i) {
        const int row = static_cast<int>(random.bounded(rows));
        const auto start = std::chrono::steady_clock::now();
        list->setCurrentRow(row, true);
        list->viewport()->repaint();
        paints.push_back(SecondsSince(start) * 1000);
    }
    std::sort(paints.begin(), paints.end());
    if (!paints.empty())
        std::printf("paint_median_ms=%.2f paint_longest_ms=%.2f\n", paints[paints.size() / 2],
                    paints.back());

    findAll(argv[4]);
    auto *save = results->findChild<QPushButton *>(QStringLiteral("cmdSaveResults"));
    const int saveRows = results->hits().rowCount();
    const auto saving = std::chrono::steady_clock::now();
    save->click();
    RunUntil([&] { return save->isEnabled(); });
    std::printf("save_rows=%d save_seconds=%.3f told=%s\n", saveRows, SecondsSince(saving),
                results->saveMessage().toLocal8Bit().constData());
    window.close();
    return 0;
}
