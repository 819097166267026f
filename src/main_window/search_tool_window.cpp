// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/search_tool_window.h"

#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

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

void PlaceBeside(QWidget *tool, QPoint where)
{
    QWidget *owner = tool->parentWidget();
    const QScreen *screen = owner ? owner->screen() : nullptr;
    if (screen) {
        const QRect room = screen->availableGeometry();
        QSize size = tool->frameGeometry().size();
        if (!tool->isVisible() && owner->isVisible()) {
            // Not yet shown, it has no frame: it will get one like its owner's.
            size += owner->frameGeometry().size() - owner->size();
        }
        where.setX(
            std::clamp(where.x(), room.left(), std::max(room.left(), room.right() - size.width())));
        where.setY(
            std::clamp(where.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    }
    tool->move(where);
}

} // namespace tolvane
