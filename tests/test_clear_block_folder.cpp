// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_folder.h"
#include "block_store/block_record.h"
#include "block_store/split_file.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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
        Result<void> claimed;
        std::thread waiting([&] { claimed = record.Claim(path(QStringLiteral("app.log"))); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 10));
        ASSERT_EQ(::rmdir(QFile::encodeName(folder()).constData()), 0);
        ::flock(held, LOCK_UN);
        ::close(held);
        waiting.join();
        ASSERT_TRUE(claimed.ok()) << claimed.error().reason.toStdString();
        // Its record is in the folder at the path, where its blocks will be.
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        record.Clear();
        EXPECT_FALSE(QFileInfo::exists(folder()));
    }
}
