// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/block_index.h"
#include "block_store/block_writer.h"
#include "text/line_ends.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

// Adds the bytes a followed file gained to its blocks, as if they had been
// there when it was split: the last block grows until it holds a whole block,
// then the next one begins. The blocks stay byte for byte the file's.
class BlockAppender {
public:
    using Failure = BlockWriter::Failure;
    using Stop = BlockWriter::Stop;

    // `last` is the last block as the index has it; number 0 when there is
    // none yet. `roomFor(bytes)` is asked before each new block.
    BlockAppender(int dirFd, QByteArray namePrefix, std::int64_t blockBytes, LineUnit unit,
                  std::function<bool(std::int64_t bytes)> roomFor, const BlockEntry &last);
    ~BlockAppender();
    BlockAppender(const BlockAppender &) = delete;
    BlockAppender &operator=(const BlockAppender &) = delete;

    // Opens the last block to go on with it: a failure when it is not the
    // block the index tells of (replaced, or changed in length).
    std::optional<Failure> Open();
    // Up to `size` of the last bytes in the blocks; fewer when they cannot be read.
    QByteArray Tail(std::int64_t size) const;
    // Appends `size` bytes, beginning new blocks as they are needed.
    std::optional<Failure> Append(const char *data, std::size_t size);
    // Takes block number() + 1, made whole by another (a copier that works
    // through many blocks at once), as the next block; the last block must be
    // whole. `lineEnds` and `identity` as it counted and left them.
    std::optional<Failure> AppendWhole(std::int64_t lineEnds, const BlockIdentity &identity);
    // The number of the last block; 0 when there is none.
    std::int64_t number() const { return m_last.number; }
    // Of the block files' names.
    const QByteArray &prefix() const { return m_prefix; }
    // Whether the last block is whole: the next byte begins a new one.
    bool whole() const { return m_last.number == 0 || m_last.length == m_blockBytes; }
    // The blocks that grew or began since the last call, as they are now, in order.
    std::vector<BlockEntry> TakeChanged();
    // The bytes in every block.
    std::int64_t bytes() const { return m_last.offset + m_last.length; }

private:
    std::optional<Failure> Begin();
    // Closes the last block, told as it is now when it grew.
    std::optional<Failure> Close();
    // Takes the open block's identity as it is now; false on failure.
    bool Measure();

    const int m_dirFd;
    const QByteArray m_prefix;
    const std::int64_t m_blockBytes;
    const LineUnit m_unit;
    const std::function<bool(std::int64_t)> m_roomFor;
    BlockEntry m_last;
    int m_fd = -1;                       // of m_last
    char m_oddByte = 0;                  // the last byte, when bytes() is odd
    bool m_grown = false;                // m_last changed since it was last taken
    std::vector<BlockEntry> m_completed; // filled since then
};

} // namespace tolvane
