// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "test_support.h"
#include "text/file_io.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace tolvane;

namespace {

class ReplaceFileTest : public TempTest {
protected:
    QStringList entries() const
    {
        return QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

// A save killed before its new file is whole leaves the old file as it was and nothing
// beside it, whether it dies writing or with all written but not yet in place.
TEST_F(ReplaceFileTest, AKillWhileSavingLeavesTheOldFileAndNothingBesideIt)
{
    const QString file = path(QStringLiteral("saved.log"));
    const QByteArray old = QByteArray("old line\n").repeated(1000);
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole);
        WriteFile(file, old);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)ReplaceFileWith(file, [whole](int fd) -> Result<void> {
                const QByteArray part = QByteArray("new line\n").repeated(5000);
                (void)!::write(fd, part.constData(), static_cast<size_t>(part.size()));
                if (whole)
                    (void)::fsync(fd);
                ::raise(SIGKILL);
                return {};
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(ReadFile(file), old);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("saved.log")});
    }
    // And a save that is not killed replaces it, keeping its mode.
    const QByteArray fresh("fresh\n");
    ASSERT_TRUE(ReplaceFile(file, fresh).ok());
    EXPECT_EQ(ReadFile(file), fresh);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("saved.log")});
}
