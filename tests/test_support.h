// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/common_dialog.h"
#include "platform/message_boxes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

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

    QTemporaryDir m_root;
    QString m_tempDir;
    QByteArray m_oldTmpdir;
    bool m_hadTmpdir = false;
};

// `size` bytes where byte i is a function of i, so any misplaced byte shows.
QByteArray Pattern(std::int64_t size, int seed = 0);
void WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);
// A sparse file of `size` bytes.
void MakeSparseFile(const QString &path, std::int64_t size);

struct Shown {
    bool warning;
    QString text;
    QString title;
    bool question = false;
};

// Records the boxes the program would show.
class RecordingBoxes : public MessageBoxes {
public:
    // Questions are answered from `answers`, front first; none left: 取消.
    explicit RecordingBoxes(std::vector<Shown> *log, std::deque<SaveChoice> *answers = nullptr)
        : m_log(log), m_answers(answers)
    {
    }
    void information(const QString &text, const QString &title) override
    {
        m_log->push_back({false, text, title});
    }
    void warning(const QString &text, const QString &title) override
    {
        m_log->push_back({true, text, title});
    }
    SaveChoice askToSave(const QString &text, const QString &title) override
    {
        m_log->push_back({false, text, title, true});
        if (!m_answers || m_answers->empty())
            return SaveChoice::Cancel;
        const SaveChoice answer = m_answers->front();
        m_answers->pop_front();
        return answer;
    }

private:
    std::vector<Shown> *m_log;
    std::deque<SaveChoice> *m_answers;
};

// A file dialog that answers from a script: each show takes the next answer,
// "" meaning cancel. Every request is kept to check what was asked.
class ScriptedDialog : public CommonDialog {
public:
    struct Request {
        bool save;
        QString title;
        int flags;
        QString filter;
        QString initDir;
    };

    ScriptedDialog(std::deque<QString> *answers, std::vector<Request> *requests)
        : m_answers(answers), m_requests(requests)
    {
    }
    bool ShowOpen() override { return Answer(false); }
    bool ShowSave() override { return Answer(true); }

private:
    bool Answer(bool save);
    std::deque<QString> *m_answers;
    std::vector<Request> *m_requests;
};
