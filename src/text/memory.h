// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"

#include <cstdint>

namespace tolvane {

// The memory the system can still give without swapping (MemAvailable), in
// bytes; -1 when it cannot be told.
std::int64_t AvailableMemory();

// Whether `bytes` of a file can be shown as text: the view holds them as
// loaded, decoded and laid out, several times their size. An error, with the
// figures, when that would not fit the memory available.
Result<void> CheckTextFitsInMemory(std::int64_t bytes);

// What showing `bytes` of a file takes, at most.
std::int64_t MemoryToShow(std::int64_t bytes);

} // namespace tolvane
