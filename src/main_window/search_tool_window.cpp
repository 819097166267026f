// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/search_tool_window.h"

#include <QKeyEvent>

namespace tolvane {

bool SearchToolWindow::event(QEvent *event)
{
    // Taken here first, the key is this window's and no shortcut's.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SearchToolWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_searching)
            emit cancelRequested();
        else
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tolvane
