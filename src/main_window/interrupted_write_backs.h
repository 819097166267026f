// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/write_back_recovery.h"

#include <QString>

namespace tolvane {

// What the window tells once at start about write-backs a killed window
// left unfinished: the files finished, and the new copies kept beside files
// that changed since, by name.
QString InterruptedWriteBacksMessage(const InterruptedWriteBacks &interrupted);

} // namespace tolvane
