// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_folder.h"
#include "block_store/block_names.h"
#include "block_store/split_file.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

using namespace tolvane;

namespace {

class SplitFileTest : public TempTest {
protected:
    SplitEnvironment env(std::int64_t freeBytes = std::int64_t{1} << 50) const
    {
        return SplitEnvironment{dir(), [freeBytes](const QString &) { return freeBytes; }};
    }
    QString folder() const { return dir() + QStringLiteral("FILEDATA"); }
    QString block(const QString &source, int n) const { return BlockPath(dir(), source, n); }
    QStringList blockNames() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

} // namespace

TEST_F(SplitFileTest, CutsTheFileIntoByteExactNumberedBlocks)
{
    // The second argument of SplitFile is the block size in KB, so 1 here makes blocks of S bytes,
    // and each case lists the byte length every block must have.
    const std::int64_t S = 1024; // 1 KB blocks
    const struct {
        std::int64_t length;
        std::vector<std::int64_t> blocks;
    } cases[] = {
        {1, {1}},
        {S, {S}},
        {S + S / 2, {S, S / 2}},
        {2 * S, {S, S}},
        {2 * S + 1, {S, S, 1}},
        {5 * S - 3, {S, S, S, S, S - 3}},
    };
    // Worked case: 5S-3 = 5117 bytes gives four full blocks of 1024 and a fifth of 1021, all cut
    // at exact byte offsets.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const QString source = path(QStringLiteral("data-%1.log").arg(c.length));
        const QByteArray bytes = Pattern(c.length, static_cast<int>(c.length));
        WriteFile(source, bytes);

        const SplitOutcome result = SplitFile(source, 1, env());
        ASSERT_TRUE(result.ok()) << static_cast<int>(result.failure);
        ASSERT_EQ(result.blocks, static_cast<std::int64_t>(c.blocks.size()));
        std::int64_t offset = 0;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            const QString name = block(source, static_cast<int>(i + 1));
            EXPECT_EQ(ReadFile(name), bytes.mid(offset, c.blocks[i])) << name.toStdString();
            // Blocks must not be readable by the group or by others.
            EXPECT_EQ(QFileInfo(name).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
            offset += c.blocks[i];
        }
        // No block past the last expected one may exist, so exactly 2S bytes must give two blocks
        // and not an empty third.
        EXPECT_FALSE(QFileInfo::exists(block(source, static_cast<int>(c.blocks.size() + 1))));
    }
    // The block folder itself must end with mode 0700, checked once after all cases.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SplitFileTest, ASourceOnAnotherFileSystemIsSplitAndIndexedWhole)
{
    // The file on one file system, the blocks on another, as with a /tmp in memory.
    QTemporaryDir other(QStringLiteral("/dev/shm/tolvane-test-XXXXXX"));
    struct stat here {
    }, there{};
    // Skips when the folder under /dev/shm cannot be made, or when both paths report the same
    // device id, since the split would then not cross file systems.
    if (!other.isValid() || ::stat(QFile::encodeName(dir()).constData(), &here) != 0 ||
        ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no other file system at /dev/shm";
    const QString source = other.path() + QStringLiteral("/elsewhere.log");
    // 5*1024+77+300 = 5497 bytes gives five full 1 KB blocks and a sixth of 377 bytes, most of
    // which are the 300 trailing line ends.
    const QByteArray bytes = Pattern(5 * 1024 + 77, 3) + QByteArray(300, '\n');
    WriteFile(source, bytes);
    std::vector<BlockEntry> blocks;
    SplitObserver observer;
    observer.blockReady = [&](const BlockEntry &b) { blocks.push_back(b); };
    const SplitOutcome result = SplitFile(source, 1, env(), LineUnit::Byte, observer);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(blocks.size(), 6u);
    std::int64_t lineEnds = 0;
    for (const BlockEntry &b : blocks) {
        EXPECT_EQ(ReadFile(block(source, static_cast<int>(b.number))),
                  bytes.mid(b.offset, b.length));
        lineEnds += b.lineEnds;
    }
    // The per-block counts must add up to every '\n' in the file, including any that the pattern
    // itself produced.
    EXPECT_EQ(lineEnds, bytes.count('\n'));
}

TEST_F(SplitFileTest, ReportsTheLengthAndTheTimeTaken)
{
    const QString source = path(QStringLiteral("forty.bin"));
    // 40000000 bytes in blocks of 4096 KB (4194304 bytes) is about 9.54 blocks, so nine full
    // blocks and a tenth partial one.
    MakeSparseFile(source, 40000000);
    const SplitOutcome result = SplitFile(source, 4096, env());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.blocks, 10);
    EXPECT_EQ(result.length, 40000000);
    EXPECT_GE(result.seconds, 0.0);
    // The timing is only bounded loosely: not negative, and under a minute for a file that is
    // almost all hole.
    EXPECT_LT(result.seconds, 60.0);
}

TEST_F(SplitFileTest, ASecondSplitRewritesEachBlockWithoutAStaleTail)
{
    const QString source = path(QStringLiteral("twice.txt"));
    const QByteArray bytes = Pattern(6 * 1024 + 10);
    WriteFile(source, bytes);
    // The first split at 4 KB makes block 1 of 4096 bytes and block 2 of 2058; the second at 1 KB
    // makes seven blocks (six full and one of 10 bytes), so blocks 1 and 2 must shrink to 1024
    // bytes.
    ASSERT_TRUE(SplitFile(source, 4, env()).ok());
    ASSERT_TRUE(SplitFile(source, 1, env()).ok());
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(ReadFile(block(source, i)), bytes.mid((i - 1) * 1024, 1024)) << i;

    // A shorter file afterwards leaves the higher blocks of the earlier split in place.
    WriteFile(source, bytes.left(1500));
    // 1500 bytes gives block 1 of 1024 and block 2 of 476, while block 3 keeps the 1024 bytes
    // written by the 6154-byte split.
    ASSERT_TRUE(SplitFile(source, 1, env()).ok());
    EXPECT_EQ(ReadFile(block(source, 2)), bytes.mid(1024, 476));
    EXPECT_EQ(ReadFile(block(source, 3)), bytes.mid(2048, 1024));
}

TEST_F(SplitFileTest, ASourceNameWithoutSeparatorIsUsedWhole)
{
    WriteFile(path(QStringLiteral("plain")), Pattern(3000));
    // The working directory is set to the file's folder so the bare relative name opens; its
    // blocks then carry just that name plus a number.
    ASSERT_TRUE(QDir::setCurrent(dir()));
    ASSERT_TRUE(SplitFile(QStringLiteral("plain"), 1, env()).ok());
    // 3000 bytes at 1 KB gives three blocks, listed here in name order.
    EXPECT_EQ(blockNames(), (QStringList{"plain1", "plain2", "plain3"}));
}

TEST_F(SplitFileTest, ANameTooLongForItsBlockNumbersGetsShortUniqueBlockNames)
{
    // Legal names of 254 bytes (Chinese, three bytes each, cut nowhere), two
    // that differ only at their end, and one that just fits with five digits.
    const QString chinese = QString(80, QChar(0x65E5)) + QStringLiteral("日志.a");
    // 250 ASCII bytes plus five digits make 255 bytes, so this name's prefix is expected
    // unshortened, as checked after the loop.
    const QString fits = QString(250, QLatin1Char('f'));
    // The second name differs from the first only in its last character, so shortened prefixes
    // must still tell the two apart.
    const QString sources[] = {chinese, chinese.chopped(1) + QLatin1Char('b'), fits};
    for (const QString &name : sources) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_LE(name.toUtf8().size(), NAME_MAX);
        // 12*1024+1 bytes gives 13 blocks, the last of a single byte, so block numbers reach two
        // digits.
        WriteFile(path(name), Pattern(12 * 1024 + 1));
        ASSERT_TRUE(SplitFile(path(name), 1, env()).ok());
        for (int n = 1; n <= 13; ++n) {
            const QByteArray block = BlockName(BlockNamePrefix(path(name)), n);
            EXPECT_LE(block.size(), NAME_MAX);
            // The round trip through QString only gives back the same bytes when no multi-byte
            // UTF-8 sequence was cut.
            EXPECT_TRUE(QString::fromUtf8(block).toUtf8() == block); // whole characters
            EXPECT_EQ(ReadFile(BlockPath(dir(), path(name), n)),
                      Pattern(12 * 1024 + 1).mid((n - 1) * 1024, 1024));
        }
    }
    EXPECT_EQ(BlockNamePrefix(path(fits)), fits.toUtf8());
    // Three sources times 13 blocks makes 39 files; if two shortened names collided, fewer files
    // would be left.
    EXPECT_EQ(blockNames().size(), 3 * 13);
}

TEST_F(SplitFileTest, ATemporaryDirectoryOfAnyLengthIsUsedWhole)
{
    // The 150 't' characters make the temporary folder's path long; only block names get
    // shortened, never this folder.
    const QString longDir = dir() + QString(150, QLatin1Char('t')) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(longDir));
    const QString source = path(QStringLiteral("big.log"));
    WriteFile(source, Pattern(2500));
    ASSERT_TRUE(QDir::setCurrent(dir()));
    // Uses the same free-space answer as env(), but with the long folder as the temporary
    // directory.
    const SplitOutcome result = SplitFile(source, 1, SplitEnvironment{longDir, env().freeSpace});
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.failure);
    // 2500 bytes gives blocks of 1024, 1024 and 452 bytes, so block 3 is the part from offset 2048
    // on.
    EXPECT_EQ(ReadFile(longDir + QStringLiteral("FILEDATA/big.log3")), Pattern(2500).mid(2048));
    // The block folder follows the temporary directory it is given, not the working directory.
    EXPECT_FALSE(QFileInfo::exists(dir() + QStringLiteral("FILEDATA")));
    // ClearBlockFolder removes the whole block folder under the given directory, not just its
    // blocks.
    ClearBlockFolder(longDir);
    EXPECT_FALSE(QFileInfo::exists(longDir + QStringLiteral("FILEDATA")));
}

TEST_F(SplitFileTest, RefusesWhenTheFileDoesNotFitTheFreeSpace)
{
    const QString source = path(QStringLiteral("big.log"));
    WriteFile(source, Pattern(3 * 512 * 1024));
    // 1572864 bytes, which makes three blocks of 512 KB.
    const std::int64_t length = 3 * 512 * 1024;
    // A free space equal to the length is still refused, and only one byte more passes after the
    // loop, so free space must be strictly greater than the file length.
    for (const std::int64_t freeBytes : {length - 1, length}) {
        bool started = false;
        SplitObserver observer;
        observer.started = [&](std::int64_t) { started = true; };
        const SplitOutcome result =
            SplitFile(source, 512, env(freeBytes), LineUnit::Byte, observer);
        EXPECT_EQ(result.failure, SplitFailure::NoFreeSpace);
        EXPECT_EQ(result.length, length);
        // The refusal comes before the started callback and before the block folder is made.
        EXPECT_FALSE(started);
        EXPECT_FALSE(QFileInfo::exists(folder()));
    }
    EXPECT_TRUE(SplitFile(source, 512, env(length + 1)).ok());
}

TEST_F(SplitFileTest, AMissingTemporaryDirectoryIsToldAsSuchNotAsALackOfSpace)
{
    const QString source = path(QStringLiteral("big.log"));
    WriteFile(source, Pattern(3000));
    // A regular file named plain makes plain/ a path through a non-directory, which gives ENOTDIR,
    // while gone/ does not exist at all and gives ENOENT.
    WriteFile(path(QStringLiteral("plain")), "not a folder");
    const struct {
        QString tempDir;
        int code;
    } cases[] = {
        {dir() + QStringLiteral("gone/"), ENOENT},
        {dir() + QStringLiteral("plain/"), ENOTDIR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tempDir.toStdString());
        // The real free-space query, which finds nothing to measure there.
        const SplitOutcome result = SplitFile(source, 1, SplitEnvironment{c.tempDir, GetFreeSpace});
        // The system's error code reaches result.error.code, so a missing folder is reported as
        // TempDir rather than as a lack of free space.
        EXPECT_EQ(result.failure, SplitFailure::TempDir);
        EXPECT_EQ(result.error.code, c.code);
    }
}

TEST_F(SplitFileTest, RefusesMoreThan32767BlocksBeforeWritingAnything)
{
    const QString source = path(QStringLiteral("huge.bin"));
    // 32767*3072+1 bytes at 3 KB per block needs 32768 blocks, one over the limit; the file is
    // sparse, so it takes almost no real space.
    MakeSparseFile(source, std::int64_t{32767} * 1024 * 3 + 1);
    const SplitOutcome result = SplitFile(source, 3, env());
    EXPECT_EQ(result.failure, SplitFailure::TooManyBlocks);
    EXPECT_EQ(result.blocksNeeded, 32768);
    // At 4 KB per block, (32767*3072+1)/4096 rounds up to 24576 blocks, which is within 32767,
    // while 3 KB is not, so 4 is the smallest size that fits.
    EXPECT_EQ(SmallestFittingBlockKB(result.length), 4);
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(SplitFileTest, HandlesFilesOfTwoGigabytesAndMore)
{
    // Mostly a hole; the bytes that matter sit past the 2 GiB mark.
    const QString source = path(QStringLiteral("large.bin"));
    // 1<<20 KB is 1 GiB per block; the KB figure fits an int32, but the byte count needs 64 bits.
    const std::int32_t blockKB = 1 << 20;
    const std::int64_t blockBytes = std::int64_t{blockKB} * 1024;
    // 2 GiB + 4100 bytes: two full blocks of hole and a third block of 4100 bytes that holds the
    // written tail.
    const std::int64_t length = 2 * blockBytes + 4100;
    MakeSparseFile(source, length);
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Seeking to 2 GiB puts the tail bytes past the signed 32-bit range.
    ASSERT_TRUE(file.seek(2 * blockBytes));
    const QByteArray tail = Pattern(4100, 9);
    ASSERT_EQ(file.write(tail), tail.size());
    file.close();

    // Refused for space first: the figure is the whole 64-bit length.
    SplitOutcome result = SplitFile(source, blockKB, env(length - 1));
    EXPECT_EQ(result.failure, SplitFailure::NoFreeSpace);
    EXPECT_EQ(result.length, length);

    result = SplitFile(source, blockKB, env());
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.failure);
    EXPECT_EQ(result.blocks, 3);
    EXPECT_EQ(ReadFile(block(source, 3)), tail);
    // Block 2 is all hole, yet it must still be written out to its full 1 GiB.
    EXPECT_EQ(QFileInfo(block(source, 2)).size(), blockBytes);
    EXPECT_EQ(result.length, length);
}

TEST_F(SplitFileTest, ABlockSizeOutsideTheRangeFailsWithTheFailureLine)
{
    const QString source = path(QStringLiteral("x.log"));
    WriteFile(source, Pattern(10));
    // 0 and -1 lie below the allowed range and MaxBlockSizeKB+1 lies above it; each one is refused
    // with BlockSize.
    for (const std::int32_t size : {0, -1, MaxBlockSizeKB + 1}) {
        const SplitOutcome result = SplitFile(source, size, env());
        EXPECT_EQ(result.failure, SplitFailure::BlockSize);
    }
}

TEST_F(SplitFileTest, ASourceThatCannotBeReadFailsWithItsReason)
{
    // A directory named like a log file, so a path that exists but is not a regular file is
    // refused with its own reason.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder.log"))));
    const struct {
        QString source;
        QString reason;
    } cases[] = {
        {path(QStringLiteral("missing.log")), QStringLiteral("文件或文件夹不存在")},
        {path(QStringLiteral("folder.log")), QStringLiteral("这是一个文件夹,不是文件")},
    };
    for (const auto &c : cases) {
        const SplitOutcome result = SplitFile(c.source, 1, env());
        EXPECT_EQ(result.failure, SplitFailure::Source);
        EXPECT_EQ(result.error.reason, c.reason);
        // The length stays 0 when the source could not be opened.
        EXPECT_EQ(result.length, 0);
    }
}

TEST_F(SplitFileTest, UsesOnlyAPrivateBlockFolder)
{
    const QString source = path(QStringLiteral("big.log"));
    WriteFile(source, Pattern(3000));
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    // Each plant call sets up one kind of unacceptable FILEDATA before the split: a symlink to a
    // real folder, a regular file, or a directory made 0700 and then opened to 0755.
    const struct {
        const char *name;
        std::function<void()> plant;
    } cases[] = {
        {"a link to another folder",
         [&] {
             QDir().mkpath(elsewhere);
             QFile::link(elsewhere, folder());
         }},
        {"a plain file", [&] { WriteFile(folder(), "not a folder"); }},
        {"open to others",
         [&] {
             ::mkdir(QFile::encodeName(folder()).constData(), 0700);
             ::chmod(QFile::encodeName(folder()).constData(), 0755);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        const SplitOutcome result = SplitFile(source, 1, env());
        EXPECT_EQ(result.failure, SplitFailure::Folder);
        // The failure message names the rejected folder's path.
        EXPECT_TRUE(result.error.reason.contains(folder())) << result.error.reason.toStdString();
        // elsewhere must stay empty after every case, so a split that followed the link would
        // leave files there and fail.
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        // remove deletes a link or a plain file, and removeRecursively deletes a planted
        // directory; whichever does not apply does nothing, which leaves the path free for the
        // next case.
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
    }
}

// Another account's FILEDATA (as root: a folder given to nobody) is left
// alone; this account splits in a folder of its own beside it, with the same
// checks, and keeps to it.
TEST_F(SplitFileTest, AnotherAccountsFolderIsLeftAloneForOneOfThisAccountsOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another account needs root";
    const QString source = path(QStringLiteral("big.log"));
    WriteFile(source, Pattern(3000));
    ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);

    const QString own = BlockFolderPath(dir());
    // With FILEDATA held by another owner, BlockFolderPath gives FILEDATA-root, the suffix
    // expected for the account the test runs as.
    EXPECT_EQ(own, folder() + QStringLiteral("-root"));
    const SplitOutcome result = SplitFile(source, 1, env());
    ASSERT_TRUE(result.ok()) << result.error.reason.toStdString();
    EXPECT_EQ(ReadFile(own + QStringLiteral("/big.log2")), Pattern(3000).mid(1024, 1024));
    // FILEDATA stays empty, because nothing was written into the other account's folder.
    EXPECT_TRUE(QDir(folder()).isEmpty());
    // Kept to even when the other account's folder goes.
    ASSERT_EQ(::rmdir(QFile::encodeName(folder()).constData()), 0);
    // The account's own folder keeps being chosen while it exists, even after FILEDATA is gone.
    EXPECT_EQ(BlockFolderPath(dir()), own);
    ClearBlockFolder(dir());
    EXPECT_FALSE(QFileInfo::exists(own));
    // Once the own folder has been cleared, the plain FILEDATA name is chosen again.
    EXPECT_EQ(BlockFolderPath(dir()), folder());

    // This account's own name, planted by the other: refused, as FILEDATA would be.
    ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(own).constData(), 0700), 0);
    // The own folder now has the expected name but the wrong owner, which must be refused just as
    // FILEDATA was.
    ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    const SplitOutcome refused = SplitFile(source, 1, env());
    EXPECT_EQ(refused.failure, SplitFailure::Folder);
    EXPECT_TRUE(refused.error.reason.contains(own)) << refused.error.reason.toStdString();
}

TEST_F(SplitFileTest, NeverWritesThroughALinkPlantedAsABlock)
{
    const QString source = path(QStringLiteral("big.log"));
    const QByteArray bytes = Pattern(3000);
    WriteFile(source, bytes);
    const QString victim = path(QStringLiteral("victim.txt"));
    WriteFile(victim, "precious");
    ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
    // Block 2 is planted as a symlink to a file outside the folder before the split starts.
    ASSERT_TRUE(QFile::link(victim, block(source, 2)));

    ASSERT_TRUE(SplitFile(source, 1, env()).ok());
    EXPECT_EQ(ReadFile(victim), QByteArray("precious"));
    // The split leaves a regular file in place of the link instead of writing through it.
    EXPECT_FALSE(QFileInfo(block(source, 2)).isSymLink());
    EXPECT_EQ(ReadFile(block(source, 2)), bytes.mid(1024, 1024));
}

TEST_F(SplitFileTest, AWriteThatFailsPartWayIsAFailureAndKeepsWhatWasWritten)
{
    const QString source = path(QStringLiteral("big.log"));
    const QByteArray bytes = Pattern(3 * 2048);
    WriteFile(source, bytes);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // A 1000-byte file-size cap for this process; block 1 is 2048 bytes (2 KB blocks), so its
    // write stops part way.
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The 6144-byte source was written before the cap was set.
    const SplitOutcome result = SplitFile(source, 2, env());
    ::setrlimit(RLIMIT_FSIZE, &old);

    // The limit is restored right after the call and before any ASSERT that could return early, so
    // later tests can still write larger files.
    EXPECT_EQ(result.failure, SplitFailure::WritingBlock);
    EXPECT_EQ(result.failedBlock, 1);
    EXPECT_EQ(result.error.code, EFBIG);
    // The 1000 bytes already written stay in block 1.
    EXPECT_EQ(ReadFile(block(source, 1)), bytes.left(1000));
}

TEST_F(SplitFileTest, ABlockThatCannotBeCreatedFailsAfterTheBlocksBeforeIt)
{
    const QString source = path(QStringLiteral("big.log"));
    const QByteArray bytes = Pattern(5 * 1024);
    WriteFile(source, bytes);
    ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
    // A directory holding a child at block 3's name cannot be replaced by a file, so creating
    // block 3 fails with EISDIR.
    ASSERT_TRUE(QDir().mkpath(block(source, 3) + QStringLiteral("/inside")));

    const SplitOutcome result = SplitFile(source, 1, env());
    EXPECT_EQ(result.failure, SplitFailure::CreatingBlock);
    EXPECT_EQ(result.failedBlock, 3);
    EXPECT_EQ(result.error.code, EISDIR);
    // blocks counts only blocks 1 and 2, which stay written.
    EXPECT_EQ(result.blocks, 2);
    EXPECT_EQ(ReadFile(block(source, 1)) + ReadFile(block(source, 2)), bytes.left(2048));
}

TEST_F(SplitFileTest, BlocksAreReportedInOrderAsTheyAreDoneAndTheSplitCanBeStopped)
{
    const QString source = path(QStringLiteral("big.log"));
    // 512 MiB sparse at 32 KB per block makes 16384 blocks.
    MakeSparseFile(source, std::int64_t{512} << 20);
    std::vector<BlockEntry> ready;
    std::atomic<bool> stop{false};
    SplitObserver observer;
    // The split reads this flag, so setting it from blockReady asks the split to stop.
    observer.stop = &stop;
    observer.blockReady = [&](const BlockEntry &block) {
        ready.push_back(block);
        // Each block file is whole and closed by the time it is reported.
        EXPECT_EQ(QFileInfo(this->block(source, static_cast<int>(block.number))).size(), 32 * 1024);
        // Stop is asked for at block 3; more blocks may still be reported before the flag is seen,
        // hence the check of at least three.
        if (block.number == 3)
            stop = true;
    };
    const SplitOutcome result = SplitFile(source, 32, env(), LineUnit::Byte, observer);
    EXPECT_EQ(result.failure, SplitFailure::Cancelled);
    ASSERT_GE(ready.size(), 3u);
    // 512*32 is 16384, the full block count, and the split must end before reaching it.
    EXPECT_LT(result.blocks, 512 * 32);
    EXPECT_EQ(result.blocks, static_cast<std::int64_t>(ready.size()));
    for (size_t i = 0; i < ready.size(); ++i) {
        EXPECT_EQ(ready[i].number, static_cast<std::int64_t>(i + 1));
        // Offsets are (number-1)*32768, in order and with no gaps.
        EXPECT_EQ(ready[i].offset, static_cast<std::int64_t>(i) * 32 * 1024);
    }
    // The blocks reported stay; a block that was being written when the split stopped goes.
    EXPECT_EQ(blockNames().size(), ready.size());
}

TEST_F(SplitFileTest, ProgressFallenDueIsReportedAndCanStopTheSplit)
{
    const QString source = path(QStringLiteral("big.log"));
    // 64 MiB at 32 KB makes 2048 blocks, enough that the copy is still running after the 150 ms
    // hold.
    MakeSparseFile(source, std::int64_t{64} << 20);
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    SplitObserver observer;
    // Holding the first report past the progress interval makes a progress report due.
    observer.blockReady = [](const BlockEntry &block) {
        if (block.number == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    observer.progress = [&](std::int64_t done, std::int64_t total) {
        calls.emplace_back(done, total);
        // Returning false asks the split to cancel, so exactly one progress call is expected.
        return false;
    };
    const SplitOutcome result = SplitFile(source, 32, env(), LineUnit::Byte, observer);
    EXPECT_EQ(result.failure, SplitFailure::Cancelled);
    ASSERT_EQ(calls.size(), 1u);
    // total is the whole file length, and done is the count reached so far.
    EXPECT_EQ(calls[0].second, std::int64_t{64} << 20);
    EXPECT_GT(calls[0].first, 0);
}

TEST_F(SplitFileTest, EveryBlockIsReportedWhenTheCopyEndsDuringAProgressReport)
{
    // Many small blocks, so the copy is still running when the first progress
    // report falls due; that report then waits until every block is written.
    const int blocks = 16384;
    const QString source = path(QStringLiteral("many.log"));
    // 16384 blocks of 8 KB make 128 MiB, all hole.
    MakeSparseFile(source, std::int64_t{blocks} * 8 * 1024);
    std::vector<std::int64_t> ready;
    SplitObserver observer;
    observer.blockReady = [&](const BlockEntry &block) { ready.push_back(block.number); };
    observer.progress = [&](std::int64_t, std::int64_t) {
        // Waits at most 30 s for the last block to reach its full 8 KiB, so a split that never
        // gets there fails instead of hanging.
        QDeadlineTimer deadline(30000);
        while (QFileInfo(this->block(source, blocks)).size() < 8 * 1024 && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the copiers wind up
        // Returning true lets the split go on.
        return true;
    };
    const SplitOutcome result = SplitFile(source, 8, env(), LineUnit::Byte, observer);
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.failure);
    EXPECT_EQ(result.blocks, blocks);
    // All 16384 reports arrive, in order, even though the copying ended inside the progress call.
    ASSERT_EQ(ready.size(), static_cast<size_t>(blocks));
    for (size_t i = 0; i < ready.size(); ++i)
        ASSERT_EQ(ready[i], static_cast<std::int64_t>(i + 1));
}

TEST_F(SplitFileTest, CopiesByteExactAcrossFileSystems)
{
    // /dev/shm (tmpfs) is another file system than the test's folder: the
    // bytes pass through the copiers' buffer either way, so nothing changes.
    QTemporaryDir shm(QStringLiteral("/dev/shm/tolvane-test-XXXXXX"));
    // Unlike the earlier cross-file-system test, this one fails rather than skips when /dev/shm
    // cannot be used, and does not compare devices.
    ASSERT_TRUE(shm.isValid()) << "no /dev/shm";
    const QString source = shm.path() + QStringLiteral("/other-fs.log");
    const QByteArray bytes = Pattern(10 * 1024 + 5);
    WriteFile(source, bytes);
    // 10245 bytes at 4 KB gives blocks of 4096, 4096 and 2053 bytes.
    const SplitOutcome result = SplitFile(source, 4, env());
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.failure);
    EXPECT_EQ(result.blocks, 3);
    EXPECT_EQ(ReadFile(block(source, 1)) + ReadFile(block(source, 2)) + ReadFile(block(source, 3)),
              bytes);
}

TEST_F(SplitFileTest, IndexesEachBlocksOffsetLengthAndLineEnds)
{
    // 1 KB blocks. Line ends fall on both sides of each block edge; UTF-16
    // holds characters whose units contain the byte 0x0A without being a line end.
    const QByteArray edge =
        QByteArray(1023, 'a') + "\n" + "\n" + QByteArray(1022, 'b') + "\n" + "cc";
    QByteArray utf16le, utf16be;
    for (int i = 0; i < 1500; ++i) {
        // Every tenth unit is a line feed; units at i%10==3 are 0x0A0A, both of whose bytes are
        // 0x0A, and those must not be counted in UTF-16 mode.
        const char16_t unit = (i % 10 == 9) ? u'\n' : (i % 10 == 3 ? u'\u0A0A' : u'\u4E2D');
        utf16le += static_cast<char>(unit & 0xFF);
        utf16le += static_cast<char>(unit >> 8);
        utf16be += static_cast<char>(unit >> 8);
        utf16be += static_cast<char>(unit & 0xFF);
    }
    // CRLF: "a\r\n" repeated 1000 times is 3000 bytes with '\n' at 3k+2, so block 1 holds k=0..340
    // (341), block 2 k=341..681 (341), and block 3 the last 318; UTF-16: 1500 units of 512 per
    // block, with line feeds at units 9, 19, and so on, give 51, 51 and 48, 150 in all.
    const struct {
        const char *name;
        QByteArray bytes;
        LineUnit unit;
        std::vector<std::int64_t> lineEnds;
    } cases[] = {
        {"line ends at the edges", edge, LineUnit::Byte, {1, 2, 0}},
        {"no line end at all", QByteArray(2500, 'x'), LineUnit::Byte, {0, 0, 0}},
        {"CRLF", QByteArray("a\r\n").repeated(1000), LineUnit::Byte, {341, 341, 318}},
        {"UTF-16LE", utf16le, LineUnit::Utf16LE, {51, 51, 48}},
        {"UTF-16BE", utf16be, LineUnit::Utf16BE, {51, 51, 48}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = path(QStringLiteral("indexed.txt"));
        WriteFile(source, c.bytes);
        std::vector<BlockEntry> ready;
        SplitObserver observer;
        observer.blockReady = [&](const BlockEntry &block) { ready.push_back(block); };
        ASSERT_TRUE(SplitFile(source, 1, env(), c.unit, observer).ok());
        ASSERT_EQ(ready.size(), c.lineEnds.size());
        std::int64_t before = 0;
        for (size_t i = 0; i < ready.size(); ++i) {
            EXPECT_EQ(ready[i].offset, static_cast<std::int64_t>(i) * 1024);
            EXPECT_EQ(ready[i].length,
                      std::min<std::int64_t>(1024, c.bytes.size() - ready[i].offset));
            EXPECT_EQ(ready[i].lineEnds, c.lineEnds[i]) << "block " << i + 1;
            // linesBefore must equal the running total of the earlier blocks' lineEnds.
            EXPECT_EQ(ready[i].linesBefore, before);
            before += ready[i].lineEnds;
        }
        // Byte mode totals every '\n' byte; the UTF-16 cases total 150, the number of line-feed
        // units.
        EXPECT_EQ(before, c.unit == LineUnit::Byte ? c.bytes.count('\n') : 150);
    }
}

TEST_F(SplitFileTest, CountsLineEndsOnBlocksReadInManyPieces)
{
    // 300 KB blocks are read a piece at a time: line ends sit on both sides
    // of every 4 KiB boundary of the file, where any piece would start or end.
    QByteArray bytes = Pattern(700 * 1024, 9);
    // The pattern's own '\n' bytes are replaced, so only the planted line ends count.
    bytes.replace('\n', 'n');
    // Each at is a multiple of 4096, so at-2 is even and the UTF-16LE unit there is aligned; 300
    // KB is 75*4096, so the block edges fall on these boundaries too.
    for (qsizetype at = 4096; at < bytes.size(); at += 4096) {
        bytes[at - 2] = '\n'; // a UTF-16LE line end just before the boundary
        bytes[at - 1] = '\0';
        bytes[at] = '\n'; // a byte line end just after it
    }
    // Reference count for one block: every '\n' byte in Byte mode, or every aligned '\n','\0' pair
    // lying wholly inside the block in Utf16LE mode.
    const auto lineEnds = [&](const BlockEntry &b, LineUnit unit) {
        const char *data = bytes.constData();
        std::int64_t count = 0;
        for (std::int64_t i = b.offset; i < b.offset + b.length; ++i) {
            if (unit == LineUnit::Byte)
                count += data[i] == '\n';
            else if (i % 2 == 0 && i + 1 < b.offset + b.length)
                count += data[i] == '\n' && data[i + 1] == '\0';
        }
        return count;
    };
    for (const LineUnit unit : {LineUnit::Byte, LineUnit::Utf16LE}) {
        SCOPED_TRACE(static_cast<int>(unit));
        const QString source = path(QStringLiteral("pieces.txt"));
        WriteFile(source, bytes);
        std::vector<BlockEntry> ready;
        SplitObserver observer;
        observer.blockReady = [&](const BlockEntry &block) { ready.push_back(block); };
        ASSERT_TRUE(SplitFile(source, 300, env(), unit, observer).ok());
        // 700 KB cut into 300 KB blocks gives 300, 300 and 100 KB.
        ASSERT_EQ(ready.size(), 3u);
        for (const BlockEntry &b : ready) {
            // Even the 100 KB last block spans 25 boundaries, so every block has more than 20 line
            // ends.
            EXPECT_GT(b.lineEnds, 20) << "block " << b.number;
            EXPECT_EQ(b.lineEnds, lineEnds(b, unit)) << "block " << b.number;
            EXPECT_EQ(ReadFile(block(source, static_cast<int>(b.number))),
                      bytes.mid(b.offset, b.length));
        }
    }
}
