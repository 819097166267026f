// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "search/block_search.h"
#include "search/hit.h"
#include "search/hit_rows.h"
#include "search/matcher.h"

#include <array>
#include <cstdint>
#include <memory>

namespace tolvane {

// Reads what the rows of a search stand for, from their blocks: the hit (or,
// inverted, the line) with its place, its line in the file and its text. The
// last blocks read are kept: rows asked near each other cost one read.
class RowReader {
public:
    // `lookup` gives the blocks of the file, all of them written.
    RowReader(SearchSource source, Matcher matcher, BlockLookup lookup);
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // `withText`: the line's text too, for a list.
    Result<Hit> Read(const HitRows::Row &row, bool withText = true);
    // Only the row's line in the file, from 1.
    Result<std::int64_t> FileLine(const HitRows::Row &row);
    // That line's bytes as the file has them, when its block holds them all
    // (see BlockScanner::LineBytesOf); valid until the next call.
    Result<std::optional<QByteArrayView>> LineBytes(const HitRows::Row &row, bool *ended);

private:
    Result<BlockScanner *> ScannerFor(std::int64_t block);

    const SearchSource m_source;
    const Matcher m_matcher;
    const BlockLookup m_lookup;
    std::array<std::unique_ptr<BlockScanner>, 2> m_scanners;
    std::size_t m_older = 0; // the one to read into next
};

} // namespace tolvane
