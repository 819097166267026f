// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolvane {

namespace {

// Texts join their lines with CR LF; a Qt label would show the CR.
QString Lines(QString text)
{
    // replace works on the by-value copy, which is returned.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

void QtMessageBoxes::information(const QString &text, const QString &title)
{
    // The box has a single OK button and returns when it is closed.
    QMessageBox::information(m_parent, title, Lines(text), QMessageBox::Ok);
}

void QtMessageBoxes::warning(const QString &text, const QString &title)
{
    QMessageBox::warning(m_parent, title, Lines(text), QMessageBox::Ok);
}

SaveChoice QtMessageBoxes::askToSave(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title, Lines(text), QMessageBox::NoButton, m_parent);
    // The roles decide what Esc and the close box mean. Only the RejectRole button, 取消, answers
    // them, so they end as Cancel.
    QPushButton *save = box.addButton(QStringLiteral("保存(&S)"), QMessageBox::AcceptRole);
    QPushButton *discard =
        box.addButton(QStringLiteral("不保存(&N)"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter alone chooses 保存.
    box.setDefaultButton(save);
    box.exec();
    // The answer is found by comparing the clicked button pointer; anything other than 保存 or 不保存
    // means Cancel.
    if (box.clickedButton() == save)
        return SaveChoice::Save;
    if (box.clickedButton() == discard)
        return SaveChoice::Discard;
    return SaveChoice::Cancel; // 取消, Esc or the close box
}

int QtMessageBoxes::ask(const QString &text, const QStringList &buttons, int preferred,
                        const QString &title)
{
    QMessageBox box(QMessageBox::Question, title, Lines(text), QMessageBox::NoButton, m_parent);
    std::vector<QPushButton *> answers;
    answers.reserve(static_cast<std::size_t>(buttons.size()));
    // Only the last button takes RejectRole, so Esc and the close box count as clicking it; all
    // others accept.
    for (qsizetype i = 0; i < buttons.size(); ++i)
        answers.push_back(box.addButton(buttons[i], i + 1 == buttons.size()
                                                        ? QMessageBox::RejectRole
                                                        : QMessageBox::AcceptRole));
    // A `preferred` outside the list leaves the box without a default button.
    if (preferred >= 0 && preferred < static_cast<int>(answers.size()))
        box.setDefaultButton(answers[static_cast<std::size_t>(preferred)]);
    box.exec();
    // A click on none of the buttons gives the last index. Example: with answers A, B and 取消, Esc
    // returns 2. With an empty list, the result is -1.
    const auto chosen = std::find(answers.begin(), answers.end(), box.clickedButton());
    // Esc and the close box answer as the last button.
    return chosen == answers.end() ? static_cast<int>(buttons.size()) - 1
                                   : static_cast<int>(chosen - answers.begin());
}

} // namespace tolvane
