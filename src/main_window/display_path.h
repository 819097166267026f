// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace tolvane {

// A path as the user reads it: a name whose bytes are not UTF-8 is shown
// decoded as GB18030, the usual legacy encoding of the program's users, as
// well as that goes.
QString DisplayPath(const QString &path);

} // namespace tolvane
