// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/search_tool_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace tolvane {

bool SearchToolWindow::event(QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return QWidget::event(event);
    const auto &key = *static_cast<QKeyEvent *>(event);
    // Taken here first, the key is this window's and no shortcut's.
    if (key.key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    // Qt hands the keys of an active tool window to its owner's shortcuts,
    // never to its own: its access keys would do nothing, or the owner's
    // control with that key. Taken here, the key press then comes to the
    // control with the focus, and is this window's (eventFilter).
    if (QWidget *control = AccessKeyControl(key); control) {
        if (QWidget *focus = QApplication::focusWidget(); focus && focus->window() == this) {
            m_accessed = control;
            focus->installEventFilter(this);
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool SearchToolWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    watched->removeEventFilter(this);
    QWidget *control = m_accessed;
    m_accessed = nullptr;
    if (!control || control != AccessKeyControl(*static_cast<QKeyEvent *>(event)))
        return QWidget::eventFilter(watched, event);
    // As the access key of a control does: a button is clicked, a label's buddy takes the focus.
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        if (button->focusPolicy() != Qt::NoFocus)
            button->setFocus(Qt::ShortcutFocusReason);
        button->animateClick();
    } else {
        control->setFocus(Qt::ShortcutFocusReason);
    }
    return true;
}

QWidget *SearchToolWindow::AccessKeyControl(const QKeyEvent &key) const
{
    if (key.modifiers() != Qt::AltModifier || key.key() < Qt::Key_A || key.key() > Qt::Key_Z)
        return nullptr;
    const QKeySequence pressed(Qt::ALT | static_cast<Qt::Key>(key.key()));
    const auto usable = [](const QWidget *w) { return w && w->isVisible() && w->isEnabled(); };
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        if (usable(button) && QKeySequence::mnemonic(button->text()) == pressed)
            return button;
    for (QLabel *label : findChildren<QLabel *>())
        if (usable(label) && usable(label->buddy()) &&
            QKeySequence::mnemonic(label->text()) == pressed)
            return label->buddy();
    return nullptr;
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
