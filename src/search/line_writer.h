// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_index.h"
#include "text/line_ends.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvane {

// Reads `size` bytes of a block from `offset` on.
using BlockRead = std::function<Result<void>(const BlockEntry &, std::int64_t offset, char *to,
                                             std::int64_t size)>;

// Writes lines of a file, asked for by number in order, each as its bytes
// stand in the file with its line end: a line that runs over several blocks
// is written whole, and a last line without a line end gets one, as grep
// writes it.
class LineWriter {
public:
    // `blocks`: all of the file, in order, their line ends counted.
    LineWriter(BlockRead read, std::vector<BlockEntry> blocks, LineUnit unit, int fd);
    // Line `number` (from 1), after the ones written; the same again is written once.
    Result<void> Write(std::int64_t number);
    // Line `number` as its bytes were read elsewhere (`ended`: with its
    // line end; else one is added): the next line to write is the one after.
    Result<void> WriteRead(std::int64_t number, QByteArrayView bytes, bool ended);
    // Writes what is still held.
    Result<void> Finish();

private:
    Result<void> PutLineEnd();
    // The bytes at the place reached, read in pieces; false at the file's end.
    Result<bool> Fill();
    Result<void> Put(const char *data, std::size_t size);

    const BlockRead m_read;
    const std::vector<BlockEntry> m_blocks;
    const LineUnit m_unit;
    const int m_fd;
    std::size_t m_block = 0;   // the place reached: a block,
    std::int64_t m_offset = 0; // a byte in it,
    std::int64_t m_line = 1;   // and the line that starts there
    std::vector<char> m_piece; // bytes of block m_block from m_pieceAt
    std::int64_t m_pieceAt = 0;
    std::size_t m_pieceBlock = SIZE_MAX;
    std::vector<char> m_out;
    std::int64_t m_done = 0; // the last line written
};

} // namespace tolvane
