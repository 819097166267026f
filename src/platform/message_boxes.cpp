// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace tolvane {

namespace {

// Texts join their lines with CR LF; a Qt label would show the CR.
QString Lines(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

void QtMessageBoxes::information(const QString &text, const QString &title)
{
    QMessageBox::information(m_parent, title, Lines(text), QMessageBox::Ok);
}

void QtMessageBoxes::warning(const QString &text, const QString &title)
{
    QMessageBox::warning(m_parent, title, Lines(text), QMessageBox::Ok);
}

SaveChoice QtMessageBoxes::askToSave(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title, Lines(text), QMessageBox::NoButton, m_parent);
    QPushButton *save = box.addButton(QStringLiteral("保存(&S)"), QMessageBox::AcceptRole);
    QPushButton *discard =
        box.addButton(QStringLiteral("不保存(&N)"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.exec();
    if (box.clickedButton() == save)
        return SaveChoice::Save;
    if (box.clickedButton() == discard)
        return SaveChoice::Discard;
    return SaveChoice::Cancel; // 取消, Esc or the close box
}

} // namespace tolvane
