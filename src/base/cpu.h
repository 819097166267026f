// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tolvane {

// Whether this processor runs AVX2 instructions (asked once).
bool HasAvx2();

} // namespace tolvane
