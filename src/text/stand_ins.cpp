// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/stand_ins.h"

#include <QChar>
#include <QString>

namespace tolvane {

QChar StandInFor(QChar c)
{
    switch (c.unicode()) {
    // Arrows the usual fonts have (few have the control pictures ␍ ␤).
    case u'\r': return QChar(0x21B5);  // ↵ a CR that ends no line
    case 0x2028: return QChar(0x21B2); // ↲ line separator
    case 0x2029: return QChar(0x00B6); // paragraph separator
    case 0xFDD0:
    case 0xFDD1: return QChar(0xFFFD); // the view's own frame marks
    default: return QChar();
    }
}

QString WithStandIns(QString line)
{
    for (QChar &c : line)
        if (const QChar standIn = StandInFor(c); !standIn.isNull())
            c = standIn;
    return line;
}

} // namespace tolvane
