#pragma once

#include <QRect>
#include <QString>

class QPushButton;
class QWidget;

// A command button as the forms use them: named, placed, and never pressed by
// Enter on its own (not a default button).
QPushButton *MakeCommandButton(QWidget *parent, const char *name, const QString &caption,
                               const QRect &geometry, const QString &tip = QString());
