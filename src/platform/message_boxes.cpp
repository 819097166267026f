#include "platform/message_boxes.h"

#include <QMessageBox>

void QtMessageBoxes::information(const QString &text, const QString &title)
{
    QMessageBox::information(m_parent, title, text, QMessageBox::Ok);
}

void QtMessageBoxes::warning(const QString &text, const QString &title)
{
    QMessageBox::warning(m_parent, title, text, QMessageBox::Ok);
}
