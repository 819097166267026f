// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_names.h"
#include "main_window/split_messages.h"
#include "main_window_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tolvane;

namespace {

class BackgroundSplitTest : public MainWindowTest {
protected:
    QString blockText(const QString &source, int n) const
    {
        // The text of block `n` as the split wrote it for `source`.
        return QString::fromUtf8(ReadFile(BlockPath(dir(), source, n)));
    }
};

} // namespace

TEST_F(BackgroundSplitTest, TheStatusShowsProgressThenExactlyTheSizeLineAndTheTime)
{
    // 64 KB blocks over a 64 MiB file: 65536 / 64 = 1024 blocks, as checked below.
    makeWindow(64);
    window->setProgressDelay(0);
    QStringList seen;
    QObject::connect(window.get(), &frmMain::statusChanged,
                     [&](const QString &text) { seen << text; });
    // Held at block 1 past the progress interval: progress is due, whatever the machine's speed.
    window->setBlockWrittenHook([](const BlockEntry &block) {
        if (block.number == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    const QString file = path(QStringLiteral("long.bin"));
    MakeSparseFile(file, std::int64_t{64} << 20);
    open(file);

    // 64 << 20 = 67108864 bytes, which is 65536 K.
    const QString sizeLine = file + QStringLiteral(" 的大小是 67108864 Bytes,65536 K");
    const QString binary = QStringLiteral("  (看起来是二进制文件)"); // all zeros
    ASSERT_GE(seen.size(), 3) << seen.join(QLatin1Char('|')).toStdString();
    // The status is first cleared, then shows the size line, then progress while copying.
    EXPECT_EQ(seen.first(), QString());
    EXPECT_EQ(seen[1], sizeLine + binary);
    EXPECT_TRUE(seen.filter(QStringLiteral("  已复制 ")).size() >= 1)
        << seen.join(QLatin1Char('|')).toStdString();
    // The final status is the size line, the load time in seconds, whole or with a fraction, and
    // then the binary note, with nothing after it.
    const QRegularExpression final(QStringLiteral("^") + QRegularExpression::escape(sizeLine) +
                                   QStringLiteral(",载入时间: [0-9]+(\\.[0-9]+)?秒") +
                                   QRegularExpression::escape(binary) + QStringLiteral("$"));
    EXPECT_TRUE(final.match(status()).hasMatch()) << status().toStdString();
    EXPECT_EQ(window->blockIndex().Count(), 1024);
    EXPECT_TRUE(blockButton(1024));
    // A successful split shows no message box.
    EXPECT_TRUE(shown.empty());
}

TEST_F(BackgroundSplitTest, BlocksCanBeReadAndCommandsUsedWhileLaterBlocksAreCut)
{
    // 1 KB blocks over a 10 KB file make 10 blocks; with the split held at block 3, only blocks 1
    // and 2 have buttons.
    makeWindow(1);
    window->show();
    Gate gate;
    holdSplitAt(gate, 3);
    const QString file = makeTextFile(QStringLiteral("app.log"), 10 * 1024);
    startOpen(file);
    ASSERT_TRUE(runUntil([&] { return blockButton(2) != nullptr; }));
    EXPECT_TRUE(window->splitting());
    // Block 3 is written, but its hook has not returned, so its button is not yet made.
    EXPECT_FALSE(blockButton(3));
    blockButton(2)->click();
    EXPECT_EQ(viewText(), blockText(file, 2));
    EXPECT_TRUE(shown.empty());
    // The other commands do not wait for the split.
    for (const char *name : {"cmdOpenFile", "cmdSaveFile", "cmdOption", "cmdAbout", "cmdWebLink"})
        EXPECT_TRUE(find<QPushButton>(QString::fromLatin1(name))->isEnabled()) << name;
    find<QPushButton>(QStringLiteral("cmdAbout"))->click();
    // About shows one information box, recorded in `shown`.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("关于"));

    // Releases the split, so blocks 3 to 10 are written and get buttons.
    gate.Open();
    waitForSplit();
    ASSERT_TRUE(blockButton(10));
    // Buttons made while the strip was already on screen are on screen too.
    EXPECT_TRUE(blockButton(3)->isVisibleTo(window.get()));
    EXPECT_TRUE(blockButton(10)->isVisibleTo(window.get()));
    // The button of the block on view stays disabled after the split ends.
    EXPECT_FALSE(blockButton(2)->isEnabled()); // still the block on view
    EXPECT_EQ(viewText(), blockText(file, 2));
}

TEST_F(BackgroundSplitTest, OpenDuringASplitStopsItAndShowsOnlyTheNewFile)
{
    makeWindow(1);
    // Sleeping 100 ms at block 1 keeps the first split running when the second file is opened.
    window->setBlockWrittenHook([](const BlockEntry &block) {
        if (block.number == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // The same file name in two folders: the same block names.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("a"))) &&
                QDir().mkpath(path(QStringLiteral("b"))));
    const QString first = path(QStringLiteral("a/app.log"));
    MakeSparseFile(first, std::int64_t{32} << 20);
    // 3000 bytes at 1 KB blocks make 3 blocks, the last holding 3000 - 2048 = 952 bytes.
    const QString second = makeTextFile(QStringLiteral("b/app.log"), 3000);
    startOpen(first);
    ASSERT_TRUE(window->splitting());
    open(second);

    EXPECT_EQ(window->currentFile(), second);
    EXPECT_EQ(window->blockIndex().Count(), 3);
    EXPECT_TRUE(blockButton(3));
    EXPECT_FALSE(blockButton(4));
    for (int i = 1; i <= 3; ++i) {
        blockButton(i)->click();
        // For block 3, mid(2048, 1024) yields the last 952 bytes.
        EXPECT_EQ(viewText(), QString::fromUtf8(ReadFile(second).mid((i - 1) * 1024, 1024))) << i;
    }
    // Nothing of the stopped split arrives later.
    QCoreApplication::processEvents();
    EXPECT_FALSE(blockButton(4));
    EXPECT_TRUE(
        status().startsWith(second + QStringLiteral(" 的大小是 3000 Bytes,3 K,载入时间: ")));
    EXPECT_TRUE(shown.empty());
}

TEST_F(BackgroundSplitTest, ClosingDuringASplitStopsItAtOnceAndClearsTheFolder)
{
    // Both ways of closing are checked, each with a fresh window: closing the window, and clicking
    // Cancel.
    const std::function<void(frmMain &)> closers[] = {
        [](frmMain &w) { w.close(); },
        [this](frmMain &) { find<QPushButton>(QStringLiteral("cmdCancel"))->click(); },
    };
    const QString file = path(QStringLiteral("big.bin"));
    // 256 MiB at 4 KB blocks is 65536 blocks, so the split is still running when the window
    // closes.
    MakeSparseFile(file, std::int64_t{256} << 20);
    for (const auto &close : closers) {
        makeWindow(4);
        window->show();
        window->setBlockWrittenHook([](const BlockEntry &block) {
            if (block.number == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        startOpen(file);
        ASSERT_TRUE(window->splitting());
        close(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->splitting());
        // The folder is already gone as close returns, before any event is run.
        EXPECT_FALSE(QFileInfo::exists(folder()));
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFileInfo::exists(folder())) << "a block was written after closing";
        EXPECT_TRUE(shown.empty());
        // Reset before the next pass makes a new window.
        window.reset();
    }
}

TEST_F(BackgroundSplitTest, ASplitThatFailsPartWayTellsWhereAndKeepsTheBlocksWrittenWhole)
{
    const QString file = makeTextFile(QStringLiteral("big.log"), 5 * 1024);
    const struct {
        const char *name;
        std::function<void()> plant;
        int blocksKept;
        QString told;
    } cases[] = {
        {"block 3 cannot be created",
         [&] {
             // A folder stands at block 3's path, so block 3 cannot be created as a file, and
             // blocks 1 and 2 are kept.
             QDir().mkpath(BlockPath(dir(), file, 3) + QStringLiteral("/inside"));
             ::chmod(QFile::encodeName(folder()).constData(), 0700);
         },
         2,
         QStringLiteral("无法创建文件块 ") + BlockPath(dir(), file, 3) +
             QStringLiteral(": 这是一个文件夹,不是文件")},
        {"the first block cannot be written whole",
         [] {
             rlimit limited{};
             ::getrlimit(RLIMIT_FSIZE, &limited);
             // With files limited to 1000 bytes, the first 1024-byte block cannot be written
             // whole, so no block is kept.
             limited.rlim_cur = 1000;
             ::setrlimit(RLIMIT_FSIZE, &limited);
         },
         0,
         QStringLiteral("复制到文件块 ") + BlockPath(dir(), file, 1) +
             QStringLiteral(" 时出错: 文件太大,超出了允许的大小")},
    };
    // The limit in force is saved, to be put back after each case's open.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the blocks of the case before.
        QDir(folder()).removeRecursively();
        shown.clear();
        makeWindow(1);
        c.plant();
        open(file);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].warning);
        EXPECT_EQ(shown[0].text,
                  QStringLiteral("打开 ") + file + QStringLiteral(" 文件失败\n") + c.told);
        // On failure, the status keeps the size line without a load time: 5 * 1024 = 5120 bytes, 5
        // K.
        EXPECT_EQ(status(), file + QStringLiteral(" 的大小是 5120 Bytes,5 K"));
        EXPECT_EQ(window->blockIndex().Count(), c.blocksKept);
        EXPECT_EQ(blockButton(c.blocksKept + 1), nullptr);
        for (int i = 1; i <= c.blocksKept; ++i) {
            blockButton(i)->click();
            EXPECT_EQ(viewText(), blockText(file, i));
        }
        // Viewing the kept blocks adds no further box.
        EXPECT_EQ(shown.size(), 1u);
    }
}

TEST_F(BackgroundSplitTest, TheSourceDeletedOrShortenedDuringTheSplit)
{
    const struct {
        const char *name;
        std::function<void(const QString &)> act;
        std::int64_t fewest; // blocks: the new end's, or all for a file still open
        bool told;           // that the file got shorter
    } cases[] = {
        // An open file stays readable after its name is gone.
        {"deleted", [](const QString &file) { QFile::remove(file); }, 1024, false},
        // Blocks whole before the cut stay; none is empty or past a short one.
        {"truncated",
         [](const QString &file) { QFile::resize(file, (std::int64_t{1} << 20) + 10); }, 257, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("changing.log"));
        // 4 MiB at 4 KB blocks makes 1024 blocks when nothing changes.
        MakeSparseFile(file, std::int64_t{4} << 20);
        shown.clear();
        makeWindow(4);
        // The case's action runs on the split's thread, once block 1 is written.
        window->setBlockWrittenHook([&](const BlockEntry &block) {
            if (block.number == 1)
                c.act(file);
        });
        open(file);
        if (c.told) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(shown[0].text.contains(QStringLiteral("文件在分割时变短了")));
            // The size line reports the file's size after the change.
            EXPECT_TRUE(status().startsWith(SizeLine(file, QFileInfo(file).size())));
        } else {
            EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].text.toStdString());
        }
        // Between the fewest and 1024, since the split may have read more before the change took
        // effect.
        EXPECT_GE(window->blockIndex().Count(), c.fewest);
        EXPECT_LE(window->blockIndex().Count(), 1024);
        const std::int64_t count = window->blockIndex().Count();
        EXPECT_TRUE(blockButton(static_cast<int>(count)));
        EXPECT_FALSE(blockButton(static_cast<int>(count) + 1));
        // Each kept block file holds at least one byte.
        for (std::int64_t i = 1; i <= count; ++i)
            ASSERT_GT(QFileInfo(BlockPath(dir(), file, i)).size(), 0) << i;
        // Reset before the next case makes a new window over the same file name.
        window.reset();
    }
}
