// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_index.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace tolvane {

// Where a line of the whole file is shown: a block and its line there (from 0).
struct LinePlace {
    std::int64_t block = 0;
    std::int64_t line = 0;
};

// Reads the line number typed for a file of `lines` lines (`complete`: all
// of it is known; else more may come); the reason when it will not do.
Result<std::int64_t> ParseLineNumber(const QString &typed, std::int64_t lines, bool complete);

// The block that holds the start of line `number` (from 1), found through
// the index. `endsWithLineEnd` tells whether a block's last character ends a
// line: then the line after it starts in the next block.
LinePlace PlaceOfLine(const BlockIndex &index, std::int64_t number,
                      const std::function<bool(const BlockEntry &)> &endsWithLineEnd);

} // namespace tolvane
