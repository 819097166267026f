// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>

namespace tolvane {
}
using namespace tolvane;

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << bytes.size() << " bytes: " << bytes.left(64).toHex(' ').toStdString();
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

// Every test gets its own temporary directory as TMPDIR and its own settings
// folder; nothing touches the user's files or settings.
class TempTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Folder the test works in, ending in '/' (also TMPDIR).
    QString dir() const { return m_tempDir; }
    QString path(const QString &name) const { return m_tempDir + name; }
    QString configFile() const; // the settings file of the block size
    // $XDG_STATE_HOME while the test runs (not made in advance).
    QString stateHome() const { return m_root.path() + QStringLiteral("/state"); }

    QTemporaryDir m_root;
    QString m_tempDir;
    QByteArray m_oldTmpdir;
    bool m_hadTmpdir = false;
    QByteArray m_oldStateHome;
    bool m_hadStateHome = false;
};

// `size` bytes where byte i is a function of i, so any misplaced byte shows.
QByteArray Pattern(std::int64_t size, int seed = 0);
void WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);
// Runs `command` with sh in `folder` and gives its standard output; a
// failure of the test when it does not exit with 0. By fork and exec, not
// QProcess: Qt starts a process by a vfork-like clone, whose child runs in
// the parent's memory, and ThreadSanitizer's records of the parent's thread
// come back from it broken (it stops seeing that thread's locks, and reports
// races behind them in every test after).
QByteArray RunShell(const QString &folder, const QString &command);
// A sparse file of `size` bytes.
void MakeSparseFile(const QString &path, std::int64_t size);
// Whether `done` holds within ten seconds, events running meanwhile.
bool Eventually(const std::function<bool()> &done);
