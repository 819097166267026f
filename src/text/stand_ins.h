// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

namespace tolvane {

// Characters a line of text cannot be shown as on screen, and the visible
// stand-in shown in their place, by the view and by the rows of 查找结果
// alike: a CR that ends no line (a progress bar's; one before the line's LF is
// the line end), the separators that would break a line the file does not
// break, and the view's own frame marks. Null for every other character.
QChar StandInFor(QChar c);

// `line`, without its line end, with each such character as its stand-in.
QString WithStandIns(QString line);

} // namespace tolvane
