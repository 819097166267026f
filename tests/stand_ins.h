// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/common_dialog.h"
#include "platform/message_boxes.h"
#include "test_support.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// The dialogs and message boxes of the program, scripted and recorded.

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

    // Other questions are answered from `choices`, front first, as the
    // index of a button; none left: the last button (取消).
    void setChoices(std::deque<int> *choices) { m_choices = choices; }
    int ask(const QString &text, const QStringList &buttons, int /*preferred*/,
            const QString &title) override
    {
        m_log->push_back({false, text, title, true});
        if (!m_choices || m_choices->empty())
            return static_cast<int>(buttons.size()) - 1;
        const int answer = m_choices->front();
        m_choices->pop_front();
        return answer;
    }

private:
    std::vector<Shown> *m_log;
    std::deque<SaveChoice> *m_answers;
    std::deque<int> *m_choices = nullptr;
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
