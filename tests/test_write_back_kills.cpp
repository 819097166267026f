// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/write_back_recovery.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// A write-back in a process of its own, killed with SIGKILL part-way; then
// what the next start does with what it left.
class WriteBackKillTest : public TempTest {
protected:
    static constexpr qsizetype Offset = 1 << 20;
    static constexpr qsizetype Length = 1 << 20;

    void SetUp() override
    {
        TempTest::SetUp();
        original = Pattern(8 << 20);
        bytes = Pattern(Length + 4099, 7); // the file grows
        expected = original.left(Offset) + bytes + original.mid(Offset + Length);
        ASSERT_TRUE(QDir().mkpath(path("sub")));
        WriteFile(path("sub/block"), bytes);
    }

    QString records() const { return stateHome() + QStringLiteral("/tolvane"); }
    // The file, and for the in-place way another name of it.
    void MakeFile(bool hardLink)
    {
        QFile::remove(path("file"));
        QFile::remove(path("sub/hard"));
        WriteFile(path("file"), original);
        if (hardLink) {
            ASSERT_EQ(::link(QFile::encodeName(path("file")).constData(),
                             QFile::encodeName(path("sub/hard")).constData()),
                      0);
        }
    }
    pid_t Start(std::int64_t dieAfter = -1, bool named = false) const
    {
        std::vector<QByteArray> args = {WRITE_BACK_CHILD,
                                        QFile::encodeName(path("file")),
                                        QByteArray::number(Offset),
                                        QByteArray::number(Length),
                                        QFile::encodeName(path("sub/block")),
                                        QFile::encodeName(records()),
                                        QByteArray::number(dieAfter),
                                        named ? "named" : "unnamed"};
        std::vector<char *> argv;
        for (QByteArray &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }
    static int Wait(pid_t pid)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    // The folder's names but the file's and the block's: what a write-back left beside it.
    QStringList Beside() const
    {
        QStringList names;
        for (const QString &folder : {dir(), path("sub")})
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden |
                                                              QDir::System | QDir::NoDotAndDotDot))
                names.append(name);
        for (const char *own : {"file", "hard", "block"})
            names.removeAll(QString::fromLatin1(own));
        return names;
    }
    QStringList Records() const
    {
        return QDir(records()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QByteArray original, bytes, expected;
};

TEST_F(WriteBackKillTest,
       AKillAtAnyPointLeavesTheFileOldOrNewUnderEveryNameAndNothingAfterTheNextStart)
{
    const struct {
        const char *what;
        bool hardLink, named;
    } ways[] = {
        {"renamed over the file, the new file unnamed until whole", false, false},
        {"renamed over the file, the new file named from the start", false, true},
        {"rewritten in place, for its other name", true, false},
    };
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    using Clock = std::chrono::steady_clock;
    for (const auto &way : ways) {
        SCOPED_TRACE(way.what);
        // A whole run first, to spread the kills over its length.
        MakeFile(way.hardLink);
        const Clock::time_point began = Clock::now();
        const int status = Wait(Start(-1, way.named));
        const auto whole =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(ReadFile(path("file")), expected);
        // What the progress counts: the new file, and the rewrite of the file from the block on.
        const std::int64_t written =
            expected.size() + (way.hardLink ? expected.size() - Offset : 0);
        int olds = 0, news = 0, finished = 0;
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE(run);
            MakeFile(way.hardLink);
            if (run % 2 == 0) {
                // At a random time: in any step, the syncs and renames among them.
                const pid_t pid = Start(-1, way.named);
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<std::int64_t>(0, whole.count() * 6 / 5)(random)));
                ::kill(pid, SIGKILL);
                Wait(pid);
            } else {
                // After a random count of bytes written, the rewrite in place among them.
                Wait(Start(std::uniform_int_distribution<std::int64_t>(0, written)(random),
                           way.named));
            }
            const InterruptedWriteBacks told = FinishInterruptedWriteBacks(records());
            EXPECT_TRUE(told.kept.empty());
            finished += static_cast<int>(told.finished.size());
            const QByteArray file = ReadFile(path("file"));
            EXPECT_TRUE(file == original || file == expected) << file.size() << " bytes";
            (file == original ? olds : news) += 1;
            if (way.hardLink) {
                EXPECT_EQ(ReadFile(path("sub/hard")), file);
            }
            EXPECT_TRUE(Beside().isEmpty()) << Beside().join(' ').toStdString();
            EXPECT_TRUE(Records().isEmpty()) << Records().join(' ').toStdString();
        }
        std::printf("%s: %d old, %d new, %d finished at the next start\n", way.what, olds, news,
                    finished);
    }
}

TEST_F(WriteBackKillTest, TheNextStartFinishesARewriteItCanTrustAndNamesTheCopyWhereItCannot)
{
    const std::int64_t newLength = expected.size();
    const std::int64_t inRewrite = newLength + 1; // after the first step of the rewrite
    const struct {
        const char *what;
        bool hardLink, named;
        std::int64_t dieAfter;
        bool appendAfterKill; // another program writes the file before the next start
        bool finished;        // by the next start
    } cases[] = {
        {"killed while the copy was written", true, false, newLength / 2, false, false},
        {"killed while the named new file was written", false, true, newLength / 2, false, false},
        {"killed half-way through the rewrite", true, false, inRewrite, false, true},
        {"killed half-way through the rewrite, the file written since", true, false, inRewrite,
         true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile(c.hardLink);
        const int status = Wait(Start(c.dieAfter, c.named));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_FALSE(Beside().isEmpty()); // the copy the kill left
        if (c.appendAfterKill) {
            QFile file(path("file"));
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("a line written since\n");
        }
        const QByteArray before = ReadFile(path("file"));
        const bool rewriting = c.dieAfter > newLength;
        // What the kill left in the middle of the rewrite is neither old nor new.
        if (rewriting && !c.appendAfterKill) {
            EXPECT_TRUE(before != original && before != expected);
        }
        const InterruptedWriteBacks told = FinishInterruptedWriteBacks(records());
        if (c.finished) {
            ASSERT_EQ(told.finished.size(), 1u);
            EXPECT_EQ(told.finished[0], path("file"));
            EXPECT_TRUE(told.kept.empty());
            EXPECT_EQ(ReadFile(path("file")), expected);
            EXPECT_EQ(ReadFile(path("sub/hard")), expected);
        } else if (rewriting) {
            // Left as it is, the whole new content beside it, named to the user.
            EXPECT_TRUE(told.finished.empty());
            ASSERT_EQ(told.kept.size(), 1u);
            EXPECT_EQ(told.kept[0].file, path("file"));
            EXPECT_EQ(ReadFile(path("file")), before);
            EXPECT_EQ(ReadFile(told.kept[0].copy), expected);
            EXPECT_EQ(Beside(), QStringList{QFileInfo(told.kept[0].copy).fileName()});
            // Told at each start as long as the copy is there.
            EXPECT_EQ(FinishInterruptedWriteBacks(records()).kept.size(), 1u);
            ASSERT_TRUE(QFile::remove(told.kept[0].copy));
            EXPECT_TRUE(FinishInterruptedWriteBacks(records()).empty());
        } else {
            EXPECT_TRUE(told.empty());
            EXPECT_EQ(ReadFile(path("file")), original);
        }
        EXPECT_TRUE(Beside().isEmpty()) << Beside().join(' ').toStdString();
        EXPECT_TRUE(Records().isEmpty()) << Records().join(' ').toStdString();
    }
}

} // namespace
