// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tolvane {

// Whether this processor runs AVX2 instructions, asked once at start-up.
extern const bool ProcessorHasAvx2;

// Read where every call counts (once a hit): a plain load, no call, no guard.
inline bool HasAvx2()
{
    return ProcessorHasAvx2;
}

} // namespace tolvane
