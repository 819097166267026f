// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/message_boxes.h"

#include <QMessageBox>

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

} // namespace tolvane
