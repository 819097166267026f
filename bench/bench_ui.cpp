// SPDX-License-Identifier: GPL-3.0-or-later
// Times the block buttons and the block view in a real main window.
//
//   bench_ui WORK_DIR [BIG_BLOCK_MIB]
//
// Creates and removes 32,767 block buttons, and presses a block button until
// its text is painted for a 512 KiB block of ordinary lines, a 512 KiB block of
// one line and a 2 MiB block; and goes to a line in the last block of a 64 MiB
// log against pressing that block's button; presses a block with the line
// numbers shown and without them, in turns; and loads a big block (64 MiB
// unless BIG_BLOCK_MIB says otherwise). Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include "bench_window.h"
#include "main_window/block_buttons.h"
#include "main_window/frm_main.h"
#include "main_window/text_on_view.h"
#include "options/block_size.h"
#include "platform/common_dialog.h"
#include "platform/message_boxes.h"
#include "view/rich_text_box.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

using namespace tolvane;

namespace {

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

template <class F> double Best(int runs, F f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, f());
    return best;
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::exit(1);
}

QByteArray Lines(qsizetype size)
{
    QByteArray text;
    for (int i = 0; text.size() < size; ++i)
        text += "2026-12-12 21:30:" + QByteArray::number(i % 60) + " INFO request " +
                QByteArray::number(i) + " served in 12 ms, 用户登录成功\n";
    text.truncate(size);
    return text;
}

// A package manager's log: each line a progress bar drawn again and again,
// one CR after each step.
QByteArray ProgressLines(qsizetype size)
{
    QByteArray text;
    for (int i = 0; text.size() < size; ++i) {
        text += "(Reading database ... " + QByteArray::number(i % 100) + "%\r";
        if (i % 20 == 19)
            text += "(Reading database ... 400000 files and directories installed.)\n";
    }
    text.truncate(size);
    return text;
}

// Opens `file` split into blocks of `kb` KB and waits for the split.
void OpenSplit(frmMain &window, const QString &file, int kb)
{
    FileSizeKB = kb;
    window.setDialog(std::make_unique<OneAnswer>(file));
    window.cmdOpenFile_Click();
    while (window.splitting())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
}

// From block 1 on view: how long `go` takes until the view is painted, best of 5.
double TimeToPainted(frmMain &window, const std::function<void()> &go)
{
    auto *view = window.findChild<QPlainTextEdit *>(QStringLiteral("txtBox"));
    return Best(5, [&] {
        window.cmdLoadFile_Click(1);
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        go();
        view->viewport()->repaint();
        return Ms(std::chrono::steady_clock::now() - start);
    });
}

// Opens `file` split into blocks of `kb` KB and times pressing block 2.
double PressTime(frmMain &window, const QString &dir, const QString &name, const QByteArray &block,
                 int kb)
{
    const QString file = dir + name;
    Write(file, block + block + block);
    OpenSplit(window, file, kb);
    return TimeToPainted(
        window, [&] { window.findChild<QPushButton *>(QStringLiteral("cmdLoadFile2"))->click(); });
}

// Opens `file` split into blocks of `kb` KB and times pressing block 2 until
// the text and the line numbers beside it are painted, without the numbers
// and with them, in turns: best of 10 each.
std::pair<double, double> PressTimeWithNumbers(frmMain &window, const QString &dir,
                                               const QString &name, const QByteArray &block, int kb)
{
    const QString file = dir + name;
    Write(file, block + block + block);
    OpenSplit(window, file, kb);
    auto *view = window.findChild<RichTextBox *>(QStringLiteral("txtBox"));
    auto *button = window.findChild<QPushButton *>(QStringLiteral("cmdLoadFile2"));
    double without = 1e30;
    double with = 1e30;
    for (int i = 0; i < 20; ++i) {
        const bool numbers = i % 2 == 1;
        view->setLineNumbersShown(numbers);
        window.cmdLoadFile_Click(1);
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        button->click();
        view->viewport()->repaint();
        if (numbers)
            window.findChild<QWidget *>(QStringLiteral("lineNumbers"))->repaint();
        const double ms = Ms(std::chrono::steady_clock::now() - start);
        (numbers ? with : without) = std::min(numbers ? with : without, ms);
    }
    view->setLineNumbersShown(false);
    return {without, with};
}

// The memory the process holds now (VmRSS), in KiB.
long ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// A 64 MiB block of ordinary lines: pressed until painted; then, while the
// rest comes in, the longest the window is busy at once (what a click would
// wait), the time until all is in, and the memory taken over the block's size.
struct BigBlock {
    double painted = 0;
    double longestWait = 0;
    double loaded = 0;
    double memory = 0;
};
BigBlock BigBlockTimes(frmMain &window, const QString &dir, int mib)
{
    const QString file = dir + QStringLiteral("big-block.log");
    const qsizetype size = qsizetype{mib} << 20;
    {
        const QByteArray block = Lines(size);
        Write(file, block + block);
    }
    OpenSplit(window, file, static_cast<int>(size / 1024));
    auto *view = window.findChild<RichTextBox *>(QStringLiteral("txtBox"));
    BigBlock result;
    const long before = ResidentKiB();
    long most = before;
    const auto start = std::chrono::steady_clock::now();
    window.cmdLoadFile_Click(1);
    view->viewport()->repaint();
    result.painted = Ms(std::chrono::steady_clock::now() - start);
    while (view->loading()) {
        const auto step = std::chrono::steady_clock::now();
        QApplication::processEvents();
        result.longestWait =
            std::max(result.longestWait, Ms(std::chrono::steady_clock::now() - step));
        most = std::max(most, ResidentKiB());
    }
    view->viewport()->repaint();
    result.loaded = Ms(std::chrono::steady_clock::now() - start) / 1000;
    result.memory = static_cast<double>(most - before) * 1024 / static_cast<double>(size);
    window.cmdLoadFile_Click(2); // the big text goes
    return result;
}

// Opens a 64 MiB log split into 512 KiB blocks; times pressing the last
// block's button, and going to a line in the last block, until painted.
std::pair<double, double> GoToLineTime(frmMain &window, const QString &dir)
{
    const QString file = dir + QStringLiteral("go-to.log");
    Write(file, Lines(64 << 20));
    OpenSplit(window, file, 512);
    const auto last = static_cast<int>(window.blockIndex().Count());
    const auto lastLine = QString::number(window.blockIndex().LineEnds() - 5);
    const double press = TimeToPainted(window, [&] {
        window.findChild<QPushButton *>(QStringLiteral("cmdLoadFile%1").arg(last))->click();
    });
    const double goTo = TimeToPainted(window, [&] { window.onView().GoToLine(lastLine); });
    return {press, goTo};
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int bigMiB = argc == 3 ? std::atoi(argv[2]) : 64;
    if ((argc != 2 && argc != 3) || bigMiB < 1 || bigMiB > 2048) {
        std::fprintf(stderr, "usage: %s WORK_DIR [BIG_BLOCK_MIB]\n", argv[0]);
        return 2;
    }
    const QString dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    frmMain window(SplitEnvironment{dir, [](const QString &) { return std::int64_t{1} << 50; }});
    window.setMessageBoxes(std::make_unique<WarningsToStderr>());
    window.show();
    QApplication::processEvents();

    auto *strip = window.findChild<BlockButtons *>(QStringLiteral("blockStrip"));
    double create = 1e30, remove = 1e30;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        strip->Create(32767);
        QApplication::processEvents();
        create = std::min(create, Ms(std::chrono::steady_clock::now() - start));
        start = std::chrono::steady_clock::now();
        strip->RemoveAll();
        QApplication::processEvents();
        remove = std::min(remove, Ms(std::chrono::steady_clock::now() - start));
    }
    std::printf("buttons: create 32767 %.1f ms, remove 32767 %.1f ms (target < 1000 each)\n",
                create, remove);

    const double lines =
        PressTime(window, dir, QStringLiteral("lines.log"), Lines(512 * 1024), 512);
    const double single = PressTime(window, dir, QStringLiteral("single.log"),
                                    QByteArray(512 * 1024, 'x').replace(0, 5, "start"), 512);
    const double big = PressTime(window, dir, QStringLiteral("big.log"), Lines(2048 * 1024), 2048);
    const double progress =
        PressTime(window, dir, QStringLiteral("progress.log"), ProgressLines(512 * 1024), 512);
    std::printf("press to painted: 512 KiB lines %.1f ms (target <= 30), 512 KiB one line %.1f ms "
                "(target <= 100), 2 MiB lines %.1f ms (target <= 100), 512 KiB of progress bars "
                "(a CR every 26 bytes) %.1f ms\n",
                lines, single, big, progress);
    struct Numbered {
        const char *what;
        std::pair<double, double> ms;
    };
    const Numbered numbered[] = {
        {"512 KiB lines", PressTimeWithNumbers(window, dir, QStringLiteral("numbered-lines.log"),
                                               Lines(qsizetype{512} * 1024), 512)},
        {"512 KiB one line",
         PressTimeWithNumbers(window, dir, QStringLiteral("numbered-single.log"),
                              QByteArray(qsizetype{512} * 1024, 'x').replace(0, 5, "start"), 512)},
        {"2 MiB lines", PressTimeWithNumbers(window, dir, QStringLiteral("numbered-big.log"),
                                             Lines(qsizetype{2048} * 1024), 2048)},
    };
    std::printf("press to painted with line numbers (target <= 1.1 x without):");
    for (const Numbered &n : numbered)
        std::printf(" %s %.1f ms, without %.1f ms (%.2f x);", n.what, n.ms.second, n.ms.first,
                    n.ms.second / n.ms.first);
    std::printf("\n");
    const auto [press, goTo] = GoToLineTime(window, dir);
    std::printf("go to a line in the last of 128 blocks: %.1f ms, pressing its button %.1f ms "
                "(target <= press + 50)\n",
                goTo, press);
    const BigBlock huge = BigBlockTimes(window, dir, bigMiB);
    std::printf(
        "a %d MiB block: painted %.1f ms (target <= 3 x the 512 KiB press, %.1f ms), longest "
        "wait while it loads %.1f ms (target <= 100), all in after %.1f s, memory %.1f x "
        "its size (target <= 4)\n",
        bigMiB, huge.painted, 3 * lines, huge.longestWait, huge.loaded, huge.memory);
    window.close();
    return 0;
}
