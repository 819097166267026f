// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

void TempTest::SetUp()
{
    // Gives each test its own tmp/ and config/ under m_root, points TMPDIR and XDG_STATE_HOME
    // there and the QSettings user scope at config/, and saves the earlier environment for
    // TearDown to restore.
    ASSERT_TRUE(m_root.isValid());
    m_tempDir = m_root.path() + QStringLiteral("/tmp/");
    ASSERT_TRUE(QDir().mkpath(m_tempDir));
    ASSERT_TRUE(QDir().mkpath(m_root.path() + QStringLiteral("/config")));
    const char *old = std::getenv("TMPDIR");
    m_hadTmpdir = old != nullptr;
    m_oldTmpdir = old ? QByteArray(old) : QByteArray();
    setenv("TMPDIR", QFile::encodeName(m_tempDir).constData(), 1);
    // Records a write-back keeps for the next start go here, not to the user's.
    const char *oldState = std::getenv("XDG_STATE_HOME");
    m_hadStateHome = oldState != nullptr;
    m_oldStateHome = oldState ? QByteArray(oldState) : QByteArray();
    setenv("XDG_STATE_HOME", QFile::encodeName(stateHome()).constData(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       m_root.path() + QStringLiteral("/config"));
}

void TempTest::TearDown()
{
    // Restores the environment exactly: a variable that was absent before is unset, not set to
    // empty.
    if (m_hadTmpdir)
        setenv("TMPDIR", m_oldTmpdir.constData(), 1);
    else
        unsetenv("TMPDIR");
    if (m_hadStateHome)
        setenv("XDG_STATE_HOME", m_oldStateHome.constData(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

QString TempTest::configFile() const
{
    // Lies in the config folder that SetUp gave to QSettings.
    return m_root.path() + QStringLiteral("/config/KESTRO.conf");
}

QByteArray Pattern(std::int64_t size, int seed)
{
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xFF);
    return bytes;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate drops an old tail when a file is rewritten shorter; a failed ASSERT here ends only
    // this helper.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

void MakeSparseFile(const QString &path, std::int64_t size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing, leaving a hole that reads as zeros and takes
    // almost no space.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

QByteArray RunShell(const QString &folder, const QString &command)
{
    // Both byte arrays are encoded before fork, so the child only makes system calls.
    const QByteArray where = QFile::encodeName(folder);
    const QByteArray line = command.toUtf8();
    int out[2];
    if (::pipe(out) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = ::fork();
    // The child sends stdout into the pipe, closes both original ends, and runs sh -c in the
    // folder; it exits with 127 if chdir or exec fails.
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(where.constData()) == 0)
            ::execl("/bin/sh", "sh", "-c", line.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so read returns 0 once the child and anything it
    // started have closed theirs.
    QByteArray output;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, got);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A non-zero exit or a death by signal counts as a test failure, and the output is returned
    // anyway.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command.toStdString();
    return output;
}

bool Eventually(const std::function<bool()> &done)
{
    // Gives up after 10 s; each round processes events for at most 5 ms, so queued signals and
    // timers get to run between checks.
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
