// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for the dialogs a benchmark drives the main window through.
#pragma once

#include "platform/common_dialog.h"
#include "platform/message_boxes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>

// Runs the event loop as the program's own does, sleeping until an event
// comes (a timer wakes it every 5 ms to look), not spinning on a core the
// work measured needs.
inline void RunUntil(const std::function<bool()> &done)
{
    QTimer look;
    look.start(5);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The Open dialog, answered with one file; a Save dialog with another, or cancelled.
class OneAnswer : public tolvane::CommonDialog {
public:
    explicit OneAnswer(QString answer, QString saveAnswer = {})
        : m_answer(std::move(answer)), m_saveAnswer(std::move(saveAnswer))
    {
    }
    bool ShowOpen() override
    {
        FileName = m_answer;
        return true;
    }
    bool ShowSave() override
    {
        FileName = m_saveAnswer;
        return !m_saveAnswer.isEmpty();
    }

private:
    QString m_answer;
    QString m_saveAnswer;
};

// Message boxes that show nothing: a warning goes to standard error.
class WarningsToStderr : public tolvane::MessageBoxes {
public:
    void information(const QString &, const QString &) override {}
    void warning(const QString &text, const QString &) override
    {
        std::fprintf(stderr, "warning: %s\n", text.toLocal8Bit().constData());
    }
    tolvane::SaveChoice askToSave(const QString &, const QString &) override
    {
        return tolvane::SaveChoice::Discard;
    }
    int ask(const QString &, const QStringList &, int preferred, const QString &) override
    {
        return preferred;
    }
};
