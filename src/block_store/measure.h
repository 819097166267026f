// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_index.h"

#include <QString>

#include <cstdint>

namespace tolvane {

// The length in bytes of the regular file at `path`. A folder, a device or a
// name that does not exist is an error. `identity`, when given, gets which
// file it is.
Result<std::int64_t> MeasureFile(const QString &path, BlockIdentity *identity = nullptr);

} // namespace tolvane
