// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "block_store/block_folder.h"
#include "block_store/block_names.h"
#include "block_store/block_record.h"
#include "block_store/split_file.h"
#include "test_support.h"
#include "text/line_ends.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

class ClearBlockFolderTest : public TempTest {
protected:
    QString folder() const { return dir() + QStringLiteral("FILEDATA"); }
    void makeFolder() { ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0); }
};

} // namespace

TEST_F(ClearBlockFolderTest, WithoutAFolderDoesNothing)
{
    ClearBlockFolder(dir());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(ClearBlockFolderTest, RemovesEveryBlockAndTheFolder)
{
    const QString source = path(QStringLiteral("big.log"));
    WriteFile(source, Pattern(5000));
    ASSERT_TRUE(
        SplitFile(source, 1,
                  SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }})
            .ok());
    WriteFile(folder() + QStringLiteral("/older-run.txt7"), "left by an earlier run");

    ClearBlockFolder(dir());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(QFileInfo::exists(source));
}

TEST_F(ClearBlockFolderTest, LeavesHiddenFilesSubfoldersAndTheFolderHoldingThem)
{
    makeFolder();
    WriteFile(folder() + QStringLiteral("/.keep"), "hidden");
    WriteFile(folder() + QStringLiteral("/a.log1"), "block");
    ClearBlockFolder(dir());
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/.keep")));
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/a.log1")));

    QFile::remove(folder() + QStringLiteral("/.keep"));
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/sub")));
    WriteFile(folder() + QStringLiteral("/sub/inner"), "inside");
    ClearBlockFolder(dir());
    EXPECT_EQ(ReadFile(folder() + QStringLiteral("/sub/inner")), QByteArray("inside"));
}

TEST_F(ClearBlockFolderTest, TouchesNothingThroughALinkOrInAFolderNotOurs)
{
    const QString victim = path(QStringLiteral("victim"));
    ASSERT_TRUE(QDir().mkpath(victim));
    WriteFile(victim + QStringLiteral("/precious.txt"), "keep me");

    // The folder is a link to someone's folder.
    ASSERT_TRUE(QFile::link(victim, folder()));
    ClearBlockFolder(dir());
    EXPECT_TRUE(QFileInfo(folder()).isSymLink());
    EXPECT_EQ(ReadFile(victim + QStringLiteral("/precious.txt")), QByteArray("keep me"));
    QFile::remove(folder());

    // A link inside is not a regular file: neither it nor what it points to is touched.
    makeFolder();
    ASSERT_TRUE(QFile::link(victim + QStringLiteral("/precious.txt"),
                            folder() + QStringLiteral("/b.log1")));
    ClearBlockFolder(dir());
    EXPECT_EQ(ReadFile(victim + QStringLiteral("/precious.txt")), QByteArray("keep me"));
    QFile::remove(folder() + QStringLiteral("/b.log1"));

    // The folder belongs to another account.
    WriteFile(folder() + QStringLiteral("/c.log1"), "theirs");
    ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
    ClearBlockFolder(dir());
    EXPECT_EQ(ReadFile(folder() + QStringLiteral("/c.log1")), QByteArray("theirs"));
}

// One window removes the folder while another waits for its lock to claim
// names there: the waiting one makes it anew and claims in it.
TEST_F(ClearBlockFolderTest, AClaimWaitingWhileTheFolderIsRemovedClaimsInANewOne)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        makeFolder();
        const int held = ::open(QFile::encodeName(folder()).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        BlockRecord record(dir());
        Result<QByteArray> claimed = QByteArray();
        std::thread waiting([&] { claimed = record.Claim(path(QStringLiteral("app.log"))); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 10));
        ASSERT_EQ(::rmdir(QFile::encodeName(folder()).constData()), 0);
        ::flock(held, LOCK_UN);
        ::close(held);
        waiting.join();
        ASSERT_TRUE(claimed.ok()) << claimed.error().reason.toStdString();
        EXPECT_EQ(claimed.value(), QByteArray("app.log"));
        // Its record is in the folder at the path, where its blocks will be.
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        record.Clear();
        EXPECT_FALSE(QFileInfo::exists(folder()));
    }
}

// Files of the same name in several windows (a record each; one process holds
// them all, as flock tells one open record from another): each splits under
// names of its own, the usual ones where they are free, and closing or being
// killed removes only its own blocks.
TEST_F(ClearBlockFolderTest, FilesOfTheSameNameSplitUnderNamesOfTheirOwnAndEachClearsOnlyItsOwn)
{
    const QString longName = QString(83, QChar(0x65E5)) + QStringLiteral(".a"); // 251 bytes
    const struct {
        QString name;
        QByteArray prefix;
    } cases[] = {
        {QStringLiteral("a/app.log"), "app.log"},
        {QStringLiteral("b/app.log"), "app.log(2)"},
        {QStringLiteral("c/app.log"), "app.log(3)"},
        // Its usual names are some of app.log's ("app.log11" is block 11 or 1).
        {QStringLiteral("d/app.log1"), "app.log1(2)"},
        {QStringLiteral("e/app.log(2)"), "app.log(2)(2)"},
        {QStringLiteral("f/") + longName, BlockNamePrefix(longName)},
        {QStringLiteral("g/") + longName, BlockNamePrefix(longName, 2)},
    };
    const SplitEnvironment env{dir(), [](const QString &) { return std::int64_t{1} << 40; }};
    std::vector<std::unique_ptr<BlockRecord>> records;
    const auto blocksOf = [this](const QByteArray &prefix, std::int64_t count) {
        QByteArray bytes;
        for (std::int64_t n = 1; n <= count; ++n)
            bytes +=
                ReadFile(folder() + QLatin1Char('/') + QString::fromUtf8(BlockName(prefix, n)));
        return bytes;
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name.toStdString());
        const QString source = path(c.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(source).path()));
        WriteFile(source, Pattern(3000 + i, i));
        records.push_back(std::make_unique<BlockRecord>(dir()));
        SplitObserver observer;
        observer.claim = [&] { return records.back()->Claim(source); };
        const SplitOutcome outcome = SplitFile(source, 1, env, LineUnit::Byte, observer);
        ASSERT_TRUE(outcome.ok()) << outcome.error.reason.toStdString();
        EXPECT_EQ(outcome.prefix, c.prefix);
        EXPECT_LE(BlockName(outcome.prefix, MaxBlocks).size(), NAME_MAX);
        EXPECT_EQ(outcome.blocks, 3);
    }
    // Each file's blocks hold that file, byte for byte.
    const auto expectBlocks = [&](const std::vector<bool> &there) {
        for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
            SCOPED_TRACE(cases[i].name.toStdString());
            if (there[static_cast<std::size_t>(i)])
                EXPECT_EQ(blocksOf(cases[i].prefix, 3), Pattern(3000 + i, i));
            else
                EXPECT_FALSE(QFileInfo::exists(folder() + QLatin1Char('/') +
                                               QString::fromUtf8(BlockName(cases[i].prefix, 1))));
        }
    };
    expectBlocks({true, true, true, true, true, true, true});

    // The first closes: its names are free again, and the next file of that name has them.
    records[0]->Clear();
    expectBlocks({false, true, true, true, true, true, true});
    BlockRecord again(dir());
    const Result<QByteArray> claimed = again.Claim(path(QStringLiteral("h/app.log")));
    ASSERT_TRUE(claimed.ok());
    EXPECT_EQ(claimed.value(), QByteArray("app.log"));

    // The second is killed (its lock goes, its record stays): its blocks go at
    // the next start, no other's.
    records[1].reset();
    BlockRecord::ClearLeftovers(dir());
    expectBlocks({false, false, true, true, true, true, true});

    again.Clear();
    for (std::size_t i = 2; i < records.size(); ++i)
        records[i]->Clear();
    EXPECT_FALSE(QFileInfo::exists(folder()));
}
