// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_copier.h"
#include "text/line_ends.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace tolvane {

// Writes a text that comes a piece at a time (as it is unpacked) into
// numbered block files of an open folder, counting the line ends on the way.
class BlockWriter {
public:
    enum class Stop {
        Creating,    // a block file could not be made
        Writing,     // nor written
        NoFreeSpace, // the next block would not leave the free space it needs
        TooManyBlocks,
    };
    struct Failure {
        Stop stop;
        std::int64_t block; // the block that could not be begun or finished
        Error error;
    };

    // `roomFor(bytes)` says whether the temporary folder's file system has
    // room for a block of that many bytes; it is asked before each block.
    BlockWriter(int dirFd, QByteArray namePrefix, std::int64_t blockBytes, LineUnit unit,
                std::function<bool(std::int64_t bytes)> roomFor);
    ~BlockWriter();
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    // Each block as soon as it is whole and closed, in order from 1.
    std::function<void(std::int64_t block, const BlockCopier::Copied &copied)> whole;

    // Appends `size` bytes of the text, beginning new blocks as they are needed.
    std::optional<Failure> Write(const char *data, std::size_t size);
    // Closes the last block, told through `whole` though it is short.
    std::optional<Failure> Finish();

    std::int64_t bytes() const { return m_bytes; }
    std::int64_t blocks() const { return m_number; } // begun, the open one too

private:
    std::optional<Failure> Begin();
    std::optional<Failure> Close();

    const int m_dirFd;
    const QByteArray m_prefix;
    const std::int64_t m_blockBytes;
    const LineUnit m_unit;
    const std::function<bool(std::int64_t)> m_roomFor;
    int m_fd = -1;              // the open block
    std::int64_t m_number = 0;  // its number
    BlockCopier::Copied m_open; // what it holds so far
    std::int64_t m_bytes = 0;   // in every block
};

} // namespace tolvane
