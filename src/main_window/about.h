// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace tolvane {

// The maker's web site (set when building: -DTOLVANE_WEB_ADDRESS=...).
QString WebAddress();

// The About text, its lines joined by CR LF.
QString AboutText();

} // namespace tolvane
