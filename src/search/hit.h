// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <tuple>

namespace tolvane {

// A place in the opened file as the view shows it: a block (0 when the file
// is shown whole), a line of that block as shown (from 0; the first may have
// begun in the block before) and a column in UTF-16 units of that line.
struct TextPosition {
    std::int64_t block = 0;
    std::int64_t line = 0;
    std::int64_t column = 0;

    bool operator<(const TextPosition &o) const
    {
        return std::tie(block, line, column) < std::tie(o.block, o.line, o.column);
    }
    bool operator==(const TextPosition &o) const
    {
        return block == o.block && line == o.line && column == o.column;
    }
    bool operator<=(const TextPosition &o) const { return !(o < *this); }
};

// One hit: it belongs to the block where it starts.
struct Hit {
    TextPosition at;
    std::int64_t length = 0;   // UTF-16 units
    std::int64_t fileLine = 0; // its line in the whole file, from 1
    QString text;              // that line, cut around the hit when it is long
};

} // namespace tolvane
