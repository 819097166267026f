// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>
#include <QRect>
#include <QString>

class QWidget;

namespace tolvane {

// A push button that Enter presses while it has the focus; no button is
// pressed by Enter when it has not (there is no default button).
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A command button as the forms use them: named, placed, and never pressed by
// Enter on its own (not a default button).
QPushButton *MakeCommandButton(QWidget *parent, const char *name, const QString &caption,
                               const QRect &geometry, const QString &tip = QString());

} // namespace tolvane
