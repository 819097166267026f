// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_copier.h"
#include "document/write_back.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <utility>

using namespace tolvane;

namespace {

// Fixture over TempTest's temporary folder; Beside lists only that folder, so names placed in a
// subfolder such as sub/ are not seen here.
class WriteBackTest : public TempTest {
protected:
    // The folder's names, but for the file's own: what a write-back left beside it.
    QStringList Beside(const QString &except = QStringLiteral("file")) const
    {
        // Hidden and System are included so that a leftover whose name starts with a dot, or a
        // dangling link, still counts as something left beside the file.
        QStringList names =
            QDir(dir()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // removeAll drops every entry equal to except, which by default is the file itself.
        names.removeAll(except);
        return names;
    }
};

// The file as it must become: a plain splice, the oracle of every case.
QByteArray Spliced(const QByteArray &file, qsizetype offset, qsizetype length,
                   const QByteArray &bytes)
{
    // Example: a 10-byte file, offset 2, length 3 and bytes "XY" give the first 2 bytes, then XY,
    // then the bytes from 5 on: 9 bytes. mid past the end yields an empty array, so a splice at
    // the file's tail works too.
    return file.left(offset) + bytes + file.mid(offset + length);
}

TEST_F(WriteBackTest, TheFileBecomesItsBytesAroundTheBlocksNewBytesWhateverTheirLength)
{
    // The file is 3158073 bytes, so the block at 3<<20 is a short one of 12345 bytes, as the last
    // case needs.
    const QByteArray original = Pattern((3 << 20) + 12345);
    struct Case {
        const char *what;
        qsizetype offset, length;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a block grown", 1 << 20, 1 << 20, Pattern((1 << 20) + 7, 3)},
        {"a block shrunk", 1 << 20, 1 << 20, Pattern((1 << 20) - 5000, 4)},
        {"the same length", 2 << 20, 1 << 20, Pattern(1 << 20, 5)},
        {"the first block", 0, 1 << 20, QByteArray("short")},
        {"the last, short block", 3 << 20, 12345, Pattern(40000, 6)},
        {"a block emptied", 1 << 20, 1 << 20, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The file is written anew for each case, because the case before replaced it with spliced
        // content.
        WriteFile(path("file"), original);
        // The mode is set to 0640, not left at its default, so the check further down proves the
        // renamed file carries the old mode over.
        ASSERT_EQ(::chmod(QFile::encodeName(path("file")).constData(), 0640), 0);
        std::int64_t lastDone = 0, total = 0;
        WriteBackControl control;
        // Done must never go back, and after the last call it must equal all.
        control.progress = [&](std::int64_t done, std::int64_t all) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            total = all;
        };
        const Result<WriteBackWay> written =
            WriteBack({path("file"), c.offset, c.length, c.bytes}, control);
        ASSERT_TRUE(written.ok()) << written.error().reason.toStdString();
        // A file with a single name is always expected to be replaced by rename.
        EXPECT_EQ(written.value(), WriteBackWay::Renamed);
        EXPECT_EQ(ReadFile(path("file")), Spliced(original, c.offset, c.length, c.bytes));
        EXPECT_EQ(lastDone, total);
        // For "a block grown" this is 3158073 - 1048576 + 1048583 = 3158080.
        EXPECT_EQ(total, original.size() - c.length + c.bytes.size());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path("file")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(Beside().isEmpty()) << Beside().join(' ').toStdString();
    }
}

TEST_F(WriteBackTest, LinksAndHardLinksSeeTheNewContent)
{
    const QByteArray original = Pattern(300000);
    const QByteArray block = "a new block";
    WriteFile(path("file"), original);
    // The link's target is the relative name "file", so it resolves inside the temporary folder.
    ASSERT_EQ(::symlink("file", QFile::encodeName(path("link")).constData()), 0);
    // The hard link sits in sub/ so Beside does not list it, yet it raises the file's link count
    // to 2.
    ASSERT_TRUE(RunShell(dir(), "mkdir sub && ln file sub/hard && echo ok").startsWith("ok"));
    // The inode is taken before the write-back, to compare it with the one after.
    const struct stat before = [&] {
        struct stat st {};
        ::stat(QFile::encodeName(path("file")).constData(), &st);
        return st;
    }();

    // Through the link: the link stays a link, its file changes, in place
    // for the hard link's sake.
    const Result<WriteBackWay> written = WriteBack({path("link"), 100000, 50000, block}, {});
    ASSERT_TRUE(written.ok()) << written.error().reason.toStdString();
    EXPECT_EQ(written.value(), WriteBackWay::InPlace);
    const QByteArray expected = Spliced(original, 100000, 50000, block);
    EXPECT_EQ(ReadFile(path("file")), expected);
    EXPECT_EQ(ReadFile(path("sub/hard")), expected);
    EXPECT_TRUE(QFileInfo(path("link")).isSymLink());
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path("file")).constData(), &after), 0);
    // The same inode shows the file was rewritten, not replaced by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    QStringList left = Beside();
    // "link" is the test's own name, not a leftover, so it is dropped before the check.
    left.removeAll(QStringLiteral("link"));
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST_F(WriteBackTest, AFailureOrAStopLeavesTheFileAsItWasAndNothingBesideIt)
{
    const QByteArray original = Pattern(3 << 20);
    // The new block is one byte longer, so the new file is 3 MiB + 1 bytes.
    const WriteBackRequest request{path("file"), 1 << 20, 1 << 20, Pattern((1 << 20) + 1, 9)};
    // Shared check for each case: same content as before, and no copy or other name left in the
    // folder.
    const auto untouched = [&] {
        EXPECT_EQ(ReadFile(path("file")), original);
        EXPECT_TRUE(Beside().isEmpty()) << Beside().join(' ').toStdString();
    };

    {
        SCOPED_TRACE("too little free space: refused before anything is written");
        WriteFile(path("file"), original);
        WriteBackControl control;
        // 4 MiB of free space is reported, which is below the new length plus the 16 MiB spare
        // that the free-space test below reckons with.
        control.freeSpace = [](const QString &) { return std::int64_t{4} << 20; };
        const Result<WriteBackWay> written = WriteBack(request, control);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code, ENOSPC);
        EXPECT_TRUE(written.error().reason.contains(QStringLiteral("需要")));
        untouched();
    }
    {
        SCOPED_TRACE("the disk full half-way");
        WriteFile(path("file"), original);
        // The file size limit stands in for a full disk: writes past it fail (EFBIG).
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        // 2 MiB lies inside the 3 MiB + 1 copy, so the failure comes part-way through writing it.
        limited.rlim_cur = 2 << 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const Result<WriteBackWay> written = WriteBack(request, {});
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code, EFBIG);
        untouched();
    }
    {
        SCOPED_TRACE("stopped part-way");
        WriteFile(path("file"), original);
        std::atomic<bool> stop{false};
        WriteBackControl control;
        control.stop = &stop;
        // Stop is asked at the first progress report, so the write-back sees it only after writing
        // has begun.
        control.progress = [&](std::int64_t, std::int64_t) { stop = true; };
        const Result<WriteBackWay> written = WriteBack(request, control);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code, ECANCELED);
        untouched();
    }
    {
        SCOPED_TRACE("the file shorter than the block's place");
        // 3<<19 is 1.5 MiB, shorter than offset plus length (2 MiB), so the block's place runs
        // past the end.
        WriteFile(path("file"), original.left((3 << 19)));
        const Result<WriteBackWay> written = WriteBack(request, {});
        ASSERT_FALSE(written.ok());
        // untouched() does not apply here, since the file was never the original; its own shorter
        // content is checked instead.
        EXPECT_EQ(ReadFile(path("file")), original.left(3 << 19));
        EXPECT_TRUE(Beside().isEmpty());
    }
    {
        SCOPED_TRACE("a read-only file, root or not");
        WriteFile(path("file"), original);
        // ReadOnly is expected even when the tests run as root, who is not stopped by mode bits.
        ASSERT_EQ(::chmod(QFile::encodeName(path("file")).constData(), 0444), 0);
        const Result<WriteBackWay> written = WriteBack(request, {});
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().kind, ErrorKind::ReadOnly);
        untouched();
        ::chmod(QFile::encodeName(path("file")).constData(), 0644);
    }
}

TEST_F(WriteBackTest, TheOpenedFileIsKnownHoweverItIsNamedAndAChangeToItIsSeen)
{
    WriteFile(path("file"), "some text\n");
    WriteFile(path("other"), "some text\n");
    // Both links sit in the test folder: a relative symlink and a second hard name.
    ASSERT_TRUE(RunShell(dir(), "ln -s file link && ln file hard && echo ok").startsWith("ok"));
    const struct {
        QString name;
        bool same;
    } names[] = {
        {path("file"), true},     {path("link"), true},           {path("hard"), true},
        {dir() + "./file", true}, {dir() + "sub/../file", false}, // no sub folder
        {path("other"), false},   {path("missing"), false},
    };
    for (const auto &n : names)
        EXPECT_EQ(SameFile(n.name, path("file")), n.same) << n.name.toStdString();
    // The current folder is changed so relative names resolve inside the test folder, and it is
    // put back afterwards.
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir()));
    EXPECT_TRUE(SameFile(QStringLiteral("./file"), path("file")));
    EXPECT_TRUE(SameFile(QStringLiteral("link"), path("file")));
    QDir::setCurrent(here);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("file")).constData(), &st), 0);
    // The identity is taken from this stat; the three StillAsMeasured calls below differ only in
    // length or in which file the name leads to.
    const BlockIdentity identity = IdentityOf(st);
    EXPECT_TRUE(NamesFile(path("hard"), identity));
    EXPECT_FALSE(NamesFile(path("other"), identity));
    // 10 is the length of "some text\n".
    EXPECT_TRUE(StillAsMeasured(path("file"), identity, 10));
    EXPECT_FALSE(StillAsMeasured(path("file"), identity, 11)); // another length
    // Appending makes the file 15 bytes long, so the measured length of 10 no longer holds.
    RunShell(dir(), "echo more >> file");
    EXPECT_FALSE(StillAsMeasured(path("file"), identity, 10));
    // cp and mv put a new inode under the same name with the same 10 bytes, so only the identity
    // differs.
    RunShell(dir(), "cp other file.new && mv file.new file");
    ::stat(QFile::encodeName(path("file")).constData(), &st);
    EXPECT_FALSE(StillAsMeasured(path("file"), identity, st.st_size)); // another file
}

// The two ways a write-back takes: a lone file is replaced by a rename, a
// file with another name (a hard link in sub/) is rewritten in place.
struct Way {
    const char *what;
    // Whether MakeFile adds a second name, sub/hard, to the file.
    bool hardLink;
    // The way WriteBack must report for that setup.
    WriteBackWay way;
};
const Way Ways[] = {
    {"renamed over the file", false, WriteBackWay::Renamed},
    {"rewritten in place", true, WriteBackWay::InPlace},
};

class WriteBackWaysTest : public WriteBackTest {
protected:
    void MakeFile(const QByteArray &content, bool hardLink)
    {
        // Both names are removed first, so a hard link from an earlier case cannot keep the link
        // count at 2 in a rename case.
        QFile::remove(path("file"));
        QFile::remove(path("sub/hard"));
        WriteFile(path("file"), content);
        if (hardLink) {
            ASSERT_TRUE(QDir().mkpath(path("sub")));
            ASSERT_EQ(::link(QFile::encodeName(path("file")).constData(),
                             QFile::encodeName(path("sub/hard")).constData()),
                      0);
        }
    }
    QStringList Left() const
    {
        QStringList left = Beside();
        // Entries in sub/ are added too, so a copy left beside the hard link is also counted.
        left.append(QDir(path("sub")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot));
        left.removeAll(QStringLiteral("hard"));
        return left;
    }
};

TEST_F(WriteBackWaysTest, AFileChangedWhileItIsWrittenBackStaysAsTheOtherProgramLeftIt)
{
    const QByteArray original = Pattern(3 << 20);
    const QByteArray appended = "a line another program wrote meanwhile\n";
    for (const Way &way : Ways) {
        SCOPED_TRACE(way.what);
        MakeFile(original, way.hardLink);
        bool once = false;
        WriteBackControl control;
        // The file is appended to once, at the first progress report, while the write-back is
        // still under way.
        control.progress = [&](std::int64_t, std::int64_t) {
            // std::exchange returns the old value, so only the first call falls through to the
            // append.
            if (std::exchange(once, true))
                return;
            QFile file(path("file"));
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(appended);
        };
        const Result<WriteBackWay> written =
            WriteBack({path("file"), 1 << 20, 1 << 20, Pattern((1 << 20) + 10, 3)}, control);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().kind, ErrorKind::Changed);
        EXPECT_TRUE(written.error().reason.contains(QStringLiteral("文件保持原样")));
        // The other program's append must survive under every name; the write-back neither renames
        // nor rewrites.
        EXPECT_EQ(ReadFile(path("file")), original + appended);
        if (way.hardLink) {
            EXPECT_EQ(ReadFile(path("sub/hard")), original + appended);
        }
        EXPECT_TRUE(Left().isEmpty()) << Left().join(' ').toStdString();
    }
}

TEST_F(WriteBackWaysTest, TheFreeSpaceNeededCountsTheGrowthOfAFileRewrittenInPlace)
{
    const QByteArray original = Pattern(3 << 20);
    // The block grows by 2 MiB, so the new length is 5 MiB.
    const std::int64_t growth = std::int64_t{2} << 20;
    const QByteArray bytes = Pattern((1 << 20) + growth, 5);
    const std::int64_t newLength = original.size() + growth;
    const std::int64_t spare = std::int64_t{16} << 20;
    // Room for the new copy, not for the file's growth besides.
    const std::int64_t free = newLength + spare + growth / 2;
    for (const Way &way : Ways) {
        SCOPED_TRACE(way.what);
        MakeFile(original, way.hardLink);
        WriteBackControl control;
        control.freeSpace = [&](const QString &) { return free; };
        const Result<WriteBackWay> written =
            WriteBack({path("file"), 1 << 20, 1 << 20, bytes}, control);
        if (way.hardLink) {
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().code, ENOSPC);
            EXPECT_TRUE(
                written.error().reason.contains(QLocale::c().toString(newLength + growth + spare)))
                << written.error().reason.toStdString();
            EXPECT_EQ(ReadFile(path("file")), original);
        } else {
            ASSERT_TRUE(written.ok()) << written.error().reason.toStdString();
            EXPECT_EQ(ReadFile(path("file")), Spliced(original, 1 << 20, 1 << 20, bytes));
        }
        EXPECT_TRUE(Left().isEmpty()) << Left().join(' ').toStdString();
    }
}

TEST_F(WriteBackWaysTest, AStopAskedOnceTheFileIsBeingRewrittenIsNotHeard)
{
    const QByteArray original = Pattern(3 << 20);
    const QByteArray bytes = Pattern((1 << 20) + 10, 3);
    const std::int64_t newLength = original.size() + 10;
    // The hard link forces the in-place way: a copy is written first, then the file itself is
    // rewritten.
    MakeFile(original, true);
    std::atomic<bool> stop{false};
    WriteBackControl control;
    control.stop = &stop;
    std::int64_t total = 0;
    control.progress = [&](std::int64_t done, std::int64_t all) {
        total = all;
        // Progress past newLength means the copy is finished and the rewrite has started.
        if (done > newLength) // the copy is whole: the file itself is being rewritten
            stop = true;
    };
    const Result<WriteBackWay> written =
        WriteBack({path("file"), 1 << 20, 1 << 20, bytes}, control);
    // The stop, asked during the rewrite, is not obeyed, and the write-back still succeeds.
    ASSERT_TRUE(written.ok()) << written.error().reason.toStdString();
    EXPECT_TRUE(stop);
    // 3145738 for the copy, plus 3145738 - 1048576 = 2097162 for the rewrite from the block on:
    // 5242900 in all.
    EXPECT_EQ(total, newLength + (newLength - (1 << 20))); // the copy, then the rewrite
    EXPECT_EQ(ReadFile(path("file")), Spliced(original, 1 << 20, 1 << 20, bytes));
    EXPECT_EQ(ReadFile(path("sub/hard")), ReadFile(path("file")));
    EXPECT_TRUE(Left().isEmpty()) << Left().join(' ').toStdString();
}

TEST_F(WriteBackWaysTest, ExtendedAttributesAndTheAccessControlListAreKept)
{
    // A probe file checks whether the filesystem takes user.* attributes; ACL support is probed on
    // its own and only adds to the test.
    WriteFile(path("probe"), "x");
    if (!RunShell(dir(), "setfattr -n user.probe -v 1 probe 2>/dev/null && echo ok || echo no")
             .startsWith("ok"))
        GTEST_SKIP() << "user.* extended attributes do not work in " << dir().toStdString();
    const bool acls =
        RunShell(dir(), "setfacl -m u:12345:r probe 2>/dev/null && echo ok || echo no")
            .startsWith("ok");
    QFile::remove(path("probe"));
    // What getfattr lists of every kind, the access control list among them.
    const auto attributes = [this] {
        // "-m -" matches every name, system.posix_acl_access among them; hex encoding gives exact
        // bytes, and sort gives a stable order.
        return RunShell(dir(), "getfattr --absolute-names -d -m - -e hex file | sort");
    };
    const QByteArray original = Pattern(3 << 20);
    const QByteArray bytes = Pattern((1 << 20) + 10, 3);
    for (const Way &way : Ways) {
        SCOPED_TRACE(way.what);
        MakeFile(original, way.hardLink);
        // The second value holds a zero byte, so it must come back byte for byte.
        RunShell(dir(), "setfattr -n user.origin -v 'ftp mirror' file && "
                        "setfattr -n user.checked -v 0x00ff01 file && echo ok");
        if (acls)
            RunShell(dir(), "chmod 0640 file && setfacl -m u:12345:rw,g:12346:r file && echo ok");
        const QByteArray before = attributes();
        ASSERT_TRUE(before.contains("user.origin"));
        if (acls) {
            ASSERT_TRUE(before.contains("system.posix_acl_access"));
        }
        const Result<WriteBackWay> written = WriteBack({path("file"), 1 << 20, 1 << 20, bytes}, {});
        ASSERT_TRUE(written.ok()) << written.error().reason.toStdString();
        EXPECT_EQ(written.value(), way.way);
        // Both ways must leave the same attributes: the renamed file gets them copied onto it, and
        // the in-place file keeps its own.
        EXPECT_EQ(attributes(), before);
        EXPECT_EQ(ReadFile(path("file")), Spliced(original, 1 << 20, 1 << 20, bytes));
    }
}

} // namespace
