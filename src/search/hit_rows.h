// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {

// The rows of one block, as a search finds them: where each starts in the
// block's text (FoundHit::row()).
struct BlockRows {
    std::int64_t block = 0;
    std::vector<std::uint64_t> rows;
};

// Every row of a search, in file order, at eight bytes a row: what a row
// shows is read from its block when asked for. Rows are kept in pieces of a
// fixed size, so that millions of them never need a copy to grow, and a
// copy (to save them on another thread while more come) shares them: rows
// a copy holds never change.
class HitRows {
public:
    struct Row {
        std::int64_t block = 0;
        std::uint64_t at = 0;
    };

    void Clear();
    // Rows of a block after the ones kept, which are of blocks before it
    // (or of the same block, after the rows of it kept).
    void Append(const BlockRows &rows);
    // Keeps the first `size` rows: the last ones are to be found again.
    void Truncate(std::int64_t size);
    std::int64_t size() const { return m_size; }
    Row at(std::int64_t index) const;
    // The rows of `block`: [first, first + count).
    struct Span {
        std::int64_t first = 0;
        std::int64_t count = 0;
    };
    Span RowsOf(std::int64_t block) const;
    // The blocks that have rows, in order.
    std::vector<std::int64_t> Blocks() const;

private:
    static constexpr std::int64_t PieceRows = 1 << 16;
    struct BlockStart {
        std::int64_t block;
        std::int64_t first;
    };
    std::vector<std::shared_ptr<std::vector<std::uint64_t>>> m_pieces;
    std::vector<BlockStart> m_blocks;
    std::int64_t m_size = 0;
};

} // namespace tolvane
