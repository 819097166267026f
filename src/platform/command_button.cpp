// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/command_button.h"

#include <QKeyEvent>

namespace tolvane {

void CommandButton::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Return or keypad Enter presses the button; with Shift, Ctrl or other modifiers,
    // the key goes on to QPushButton.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // Shows the press and emits clicked, just as a mouse click would.
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

QPushButton *MakeCommandButton(QWidget *parent, const char *name, const QString &caption,
                               const QRect &geometry, const QString &tip)
{
    auto *button = new CommandButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setToolTip(tip);
    // Neither default nor auto-default, so Enter pressed while another widget has focus presses no
    // button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace tolvane
