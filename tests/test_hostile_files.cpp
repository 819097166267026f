// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_folder.h"
#include "block_store/block_names.h"
#include "block_store/split_file.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <thread>

using namespace tolvane;

namespace {

class HostileFilesTest : public TempTest {
protected:
    // Builds the split environment over the temporary folder; the lambda answers the same figure,
    // 2^50, for whatever path it is given.
    SplitEnvironment env() const
    {
        return SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 50; }};
    }
    // The folder the blocks are written to, and the one ClearBlockFolder is expected to remove; it
    // is appended to dir() with no separator of its own.
    QString folder() const { return dir() + QStringLiteral("FILEDATA"); }
    // Reads blocks 1 to count in order and joins them, so the result equals the source only if the
    // split kept every byte in order; a count of 0 gives an empty array.
    QByteArray joinedBlocks(const QString &source, std::int64_t count) const
    {
        QByteArray all;
        for (std::int64_t i = 1; i <= count; ++i)
            all += ReadFile(BlockPath(dir(), source, i));
        return all;
    }
};

} // namespace

TEST_F(HostileFilesTest, OddFileNamesSplitAndClearLikeAnyOther)
{
    const QString names[] = {
        QStringLiteral("with spaces in it.log"), QStringLiteral("line\nbreak.log"),
        QStringLiteral("-leading-dash.log"),     QStringLiteral("中文名字的日志.txt"),
        QStringLiteral("quote'\"and$(x).log"),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString source = path(name);
        // Seeded by the name's length, so no two of these files hold the same bytes.
        const QByteArray bytes = Pattern(2500, static_cast<int>(name.size()));
        WriteFile(source, bytes);
        const SplitOutcome result = SplitFile(source, 1, env());
        ASSERT_TRUE(result.ok()) << static_cast<int>(result.failure);
        EXPECT_EQ(joinedBlocks(source, 3), bytes);
        // The third block is the source's own name with "3" appended, inside the folder, so the
        // odd characters reach the block names unchanged.
        EXPECT_TRUE(QFileInfo::exists(folder() + QLatin1Char('/') + name + QLatin1Char('3')));
    }
    // One call clears the blocks of all five sources, since they share the folder.
    ClearBlockFolder(dir());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(HostileFilesTest, ANameOfTheLongestLengthIsSplitUnderAShortenedNameAndCleared)
{
    // All 255 characters are ASCII, so adding a block number would pass the usual 255-byte limit
    // on a file name; BlockPath is used to find the shortened name rather than building it here.
    const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".log"); // 255 bytes
    const QString source = path(name);
    const QByteArray bytes = Pattern(3000);
    WriteFile(source, bytes);
    const SplitOutcome result = SplitFile(source, 1, env());
    ASSERT_TRUE(result.ok()) << result.error.reason.toStdString();
    EXPECT_EQ(joinedBlocks(source, 3), bytes);
    ClearBlockFolder(dir());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(HostileFilesTest, AFileThatGrowsWhileSplitIsCopiedToItsNewEnd)
{
    // The old end falls inside a block, which must then be written again, whole.
    const QString source = path(QStringLiteral("growing.log"));
    // 256 MiB is 16384 blocks of 16 KiB, so the old end lies 1000 bytes into block 16385.
    const std::int64_t oldLength = (std::int64_t{256} << 20) + 1000;
    // Sparse, so its 256 MiB read as zeros.
    MakeSparseFile(source, oldLength);
    const QByteArray tail = Pattern(100 * 1024 + 7, 3);
    // The file grows as soon as the first block is done, thousands of blocks before its old end.
    SplitObserver growing;
    bool grown = false;
    growing.blockReady = [&](const BlockEntry &block) {
        if (block.number == 1) {
            QFile file(source);
            // grown is true only if the append wrote the whole tail, so a failed append is not
            // mistaken for a split that ignored growth.
            grown = file.open(QIODevice::Append) && file.write(tail) == tail.size();
        }
    };
    const SplitOutcome result = SplitFile(source, 16, env(), LineUnit::Byte, growing);
    ASSERT_TRUE(grown);
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.failure);
    const std::int64_t length = oldLength + tail.size();
    // The file now has 103407 bytes past block 16384, which take 7 more blocks of 16384, so 16391
    // blocks in all.
    EXPECT_EQ(result.blocks, BlockCount(length, 16 * 1024));
    QByteArray end;
    // Starts at block 16385, the one holding the old end, which must now hold the zeros and the
    // new bytes together.
    for (std::int64_t i = (std::int64_t{256} << 20) / (16 * 1024) + 1; i <= result.blocks; ++i)
        end += ReadFile(BlockPath(dir(), source, i));
    EXPECT_EQ(end, QByteArray(1000, '\0') + tail);
    EXPECT_FALSE(QFileInfo::exists(BlockPath(dir(), source, result.blocks + 1)));
}

TEST_F(HostileFilesTest, AFileThatShrinksWhileSplitIsToldAndLeavesNoEmptyBlock)
{
    const QString source = path(QStringLiteral("shrinking.log"));
    MakeSparseFile(source, std::int64_t{256} << 20);
    SplitObserver shrinking;
    bool shrunk = false;
    shrinking.blockReady = [&](const BlockEntry &block) {
        if (block.number == 1)
            shrunk = QFile::resize(source, (std::int64_t{16} << 20) + 5);
    };
    const SplitOutcome result = SplitFile(source, 16, env(), LineUnit::Byte, shrinking);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(result.failure, SplitFailure::Shrunk);
    // length keeps the size seen when the split began; shrunkTo holds the size after the resize.
    EXPECT_EQ(result.length, std::int64_t{256} << 20);
    EXPECT_EQ(result.shrunkTo, (std::int64_t{16} << 20) + 5);
    // The 1024 full blocks plus the one of 5 bytes; block 1026 is the first that could not be
    // read.
    EXPECT_EQ(result.blocks, 1025);
    EXPECT_EQ(result.failedBlock, 1026);
    // Every block the split reports holds bytes, and no block lies past them.
    for (std::int64_t i = 1; i <= result.blocks; ++i)
        ASSERT_GT(QFileInfo(BlockPath(dir(), source, i)).size(), 0) << i;
    EXPECT_FALSE(QFileInfo::exists(BlockPath(dir(), source, result.blocks + 1)));
}

TEST_F(HostileFilesTest, TwoSplitsAtOnceKeepTheirBlocksApart)
{
    const QString first = path(QStringLiteral("first.log"));
    const QString second = path(QStringLiteral("second.log"));
    // Different lengths and seeds, so blocks mixed between the two sources would fail both
    // comparisons.
    const QByteArray a = Pattern(3 << 20, 1), b = Pattern(5 << 20, 2);
    WriteFile(first, a);
    WriteFile(second, b);
    SplitOutcome ra, rb;
    // rb is written only on the other thread and read after join().
    std::thread other([&] { rb = SplitFile(second, 4, env()); });
    ra = SplitFile(first, 4, env());
    other.join();
    ASSERT_TRUE(ra.ok() && rb.ok());
    EXPECT_EQ(joinedBlocks(first, ra.blocks), a);
    EXPECT_EQ(joinedBlocks(second, rb.blocks), b);
}
