// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/hit_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace tolvane {

// Keeps every row of a search in fixed pieces of PieceRows (65536) row offsets, plus one
// BlockStart per block, which records the block's number and the index of its first row. Append
// fills the last piece and adds new ones. Truncate drops rows from the end and gives the last
// piece its own copy when another HitRows still shares it. The lookups binary-search m_blocks, so
// blocks must arrive in increasing order. Clear also frees the memory with shrink_to_fit, rather
// than only emptying the vectors.
void HitRows::Clear()
{
    m_pieces.clear();
    m_pieces.shrink_to_fit();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_size = 0;
}

void HitRows::Append(const BlockRows &rows)
{
    if (rows.rows.empty())
        return;
    // A new BlockStart is added only when the block changes, so rows of one block appended in
    // several calls stay under one entry.
    if (m_blocks.empty() || m_blocks.back().block != rows.block)
        m_blocks.push_back(BlockStart{rows.block, m_size});
    // A piece's worth at a time: a block may bring millions of rows.
    auto from = rows.rows.begin();
    while (from != rows.rows.end()) {
        const auto piece = static_cast<std::size_t>(m_size / PieceRows);
        const std::int64_t at = m_size % PieceRows;
        const std::int64_t count = std::min<std::int64_t>(PieceRows - at, rows.rows.end() - from);
        // Example: with m_size 65530, appending 10 rows copies 6 into piece 0 at 65530 and starts
        // piece 1 with the other 4.
        if (piece == m_pieces.size()) {
            // Made of its rows, not zeroed first.
            auto made = std::make_shared<std::vector<std::uint64_t>>(from, from + count);
            // The new piece is padded to full size so that later Appends can copy into it; the
            // padding lies past m_size.
            made->resize(static_cast<std::size_t>(PieceRows));
            m_pieces.push_back(std::move(made));
        } else {
            // This writes only at or past m_size, which no copy sharing this piece counts among
            // its rows.
            std::copy(from, from + count, m_pieces[piece]->begin() + at);
        }
        from += count;
        m_size += count;
    }
}

void HitRows::Truncate(std::int64_t size)
{
    if (size < 0 || size >= m_size)
        return;
    m_size = size;
    // Blocks whose first row is cut off are dropped.
    while (!m_blocks.empty() && m_blocks.back().first >= m_size)
        m_blocks.pop_back();
    // Example: size 70000 keeps ceil(70000/65536) = 2 pieces, and the second holds 4464 rows.
    m_pieces.resize(static_cast<std::size_t>((m_size + PieceRows - 1) / PieceRows));
    // Rows are written again where the last piece ends now: a copy that
    // shares it keeps its own rows.
    if (m_size % PieceRows != 0 && m_pieces.back().use_count() > 1)
        m_pieces.back() = std::make_shared<std::vector<std::uint64_t>>(*m_pieces.back());
}

std::vector<std::int64_t> HitRows::Blocks() const
{
    std::vector<std::int64_t> blocks;
    blocks.reserve(m_blocks.size());
    for (const BlockStart &start : m_blocks)
        blocks.push_back(start.block);
    return blocks;
}

HitRows::Row HitRows::at(std::int64_t index) const
{
    // upper_bound finds the first block starting after `index`; the one before it holds the row.
    // Example: starts {5,0},{9,3}: index 2 gives block 5, index 3 gives block 9.
    const auto next =
        std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                         [](std::int64_t i, const BlockStart &start) { return i < start.first; });
    const std::int64_t block = next == m_blocks.begin() ? 0 : std::prev(next)->block;
    return Row{block, (*m_pieces[static_cast<std::size_t>(
                          index / PieceRows)])[static_cast<std::size_t>(index % PieceRows)]};
}

HitRows::Span HitRows::RowsOf(std::int64_t block) const
{
    // lower_bound by block number relies on m_blocks being sorted, as Append requires.
    const auto it =
        std::lower_bound(m_blocks.begin(), m_blocks.end(), block,
                         [](const BlockStart &start, std::int64_t b) { return start.block < b; });
    if (it == m_blocks.end() || it->block != block)
        return {};
    // The span runs to the next block's first row, or to the end for the last block.
    const std::int64_t end = std::next(it) == m_blocks.end() ? m_size : std::next(it)->first;
    return Span{it->first, end - it->first};
}

} // namespace tolvane
