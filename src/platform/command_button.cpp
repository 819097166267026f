#include "platform/command_button.h"

#include <QPushButton>

QPushButton *MakeCommandButton(QWidget *parent, const char *name, const QString &caption,
                               const QRect &geometry, const QString &tip)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setToolTip(tip);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
