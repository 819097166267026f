// SPDX-License-Identifier: GPL-3.0-or-later
// Writing an edited block back into a big file, in the core and in the window.
//
//   bench_write_back core FILE BLOCK GROW    WriteBack of block BLOCK (512 KiB
//                                            blocks) grown by GROW bytes
//   bench_write_back window FILE BLOCK       the real window (offscreen): the
//                                            block shown, a line typed in it,
//                                            Ctrl+Shift+S until the file is
//                                            whole and new, then until its
//                                            blocks are cut again
//   bench_write_back warm FILE               fills 2.5 GiB of page cache beside
//                                            FILE and frees it (see warm_pages.h)
//
// `window ... warm` does the same after its split, before the write-back.
#include "bench_window.h"
#include "document/document.h"
#include "document/write_back.h"
#include "main_window/frm_main.h"
#include "main_window/write_back_view.h"
#include "view/rich_text_box.h"
#include "warm_pages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace tolvane;

namespace {

constexpr std::int64_t BlockBytes = 512 * 1024;

int Core(const QString &file, std::int64_t block, std::int64_t grow)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const std::int64_t offset = (block - 1) * BlockBytes;
    in.seek(offset);
    QByteArray bytes = in.read(BlockBytes);
    bytes[0] = bytes[0] == 'x' ? 'y' : 'x';
    bytes += QByteArray(static_cast<qsizetype>(grow), '+');
    QElapsedTimer clock;
    clock.start();
    const Result<WriteBackWay> written = WriteBack({file, offset, BlockBytes, bytes}, {});
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (!written.ok()) {
        std::fprintf(stderr, "failed: %s\n", written.error().reason.toLocal8Bit().constData());
        return 1;
    }
    std::printf("core seconds=%.3f\n", seconds);
    return 0;
}

int Window(const QString &file, std::int64_t block, bool warm)
{
    frmMain window;
    window.setDialog(std::make_unique<OneAnswer>(file));
    window.setMessageBoxes(std::make_unique<WarningsToStderr>());
    window.OpenPath(file);
    RunUntil([&] { return !window.splitting(); });
    // The user reads and edits for a while: the blocks just written reach the
    // disk meanwhile, and do not wait in the way of the write-back's sync.
    ::sync();
    if (warm)
        WarmPages(file, 2560);
    window.cmdLoadFile_Click(static_cast<int>(block));
    auto *view = window.findChild<RichTextBox *>(QStringLiteral("txtBox"));
    view->FinishLoading();
    QTextCursor(view->document()->findBlockByNumber(3)).insertText(QStringLiteral("edited "));
    auto *writeBack = window.findChild<WriteBackView *>(QStringLiteral("writeBack"));
    bool written = false;
    QObject::connect(writeBack, &WriteBackView::written, [&] { written = true; });

    // The longest the window goes without running its events, from here on.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticks.start();
    writeBack->WriteBackShown();
    RunUntil([&] { return written || !writeBack->running(); });
    const double inPlace = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    RunUntil([&] { return !window.splitting(); });
    const double cut = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("window written=%d in_place_s=%.3f blocks_cut_s=%.3f longest_gap_ms=%lld\n",
                written ? 1 : 0, inPlace, cut, static_cast<long long>(longestGap));
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "warm") {
        WarmPages(QString::fromLocal8Bit(argv[2]), 2560);
        return 0;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_write_back core FILE BLOCK GROW | window FILE BLOCK "
                             "[warm] | warm FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const QString file = QString::fromLocal8Bit(argv[2]);
    const std::int64_t block = std::atoll(argv[3]);
    if (mode == "core")
        return Core(file, block, argc > 4 ? std::atoll(argv[4]) : 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return Window(file, block, argc > 4 && std::string(argv[4]) == "warm");
}
