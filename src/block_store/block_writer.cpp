// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_writer.h"

#include "base/error.h"
#include "base/posix_file.h"
#include "block_store/block_copier.h"
#include "block_store/block_folder.h"
#include "block_store/block_names.h"
#include "block_store/split_file.h"
#include "text/line_ends.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace tolvane {

// The folder descriptor is only borrowed: the destructor closes the open block alone, so the
// folder must stay open while the writer lives.
BlockWriter::BlockWriter(int dirFd, QByteArray namePrefix, std::int64_t blockBytes, LineUnit unit,
                         std::function<bool(std::int64_t bytes)> roomFor)
    : m_dirFd(dirFd), m_prefix(std::move(namePrefix)), m_blockBytes(blockBytes), m_unit(unit),
      m_roomFor(std::move(roomFor))
{
}

BlockWriter::~BlockWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<BlockWriter::Failure> BlockWriter::Begin()
{
    // Numbers start at 1 because m_number starts at 0. It is advanced only once the file exists,
    // so a failed Begin leaves blocks() unchanged and the failure names the block that could not
    // be begun.
    const std::int64_t number = m_number + 1;
    if (number > MaxBlocks)
        return Failure{Stop::TooManyBlocks, number, {}};
    if (m_roomFor && !m_roomFor(m_blockBytes))
        return Failure{Stop::NoFreeSpace, number, SystemError(ENOSPC)};
    m_fd = CreateBlockFile(m_dirFd, BlockName(m_prefix, number));
    if (m_fd < 0)
        return Failure{Stop::Creating, number, SystemError(errno)};
    m_number = number;
    // Resets the per-block count so bytes and line ends start from zero.
    m_open = BlockCopier::Copied{};
    return std::nullopt;
}

std::optional<BlockWriter::Failure> BlockWriter::Close()
{
    struct stat st {};
    // The identity is read before closing, from the very file written; readers later compare it to
    // refuse a replaced block.
    const bool measured = ::fstat(m_fd, &st) == 0;
    const int closed = ::close(m_fd);
    const int code = errno;
    // Cleared even on failure, so the destructor does not close it twice and the next Write begins
    // a new block.
    m_fd = -1;
    if (!measured || closed != 0)
        return Failure{Stop::Writing, m_number, SystemError(code)};
    m_open.identity = IdentityOf(st);
    if (whole)
        whole(m_number, m_open);
    return std::nullopt;
}

std::optional<BlockWriter::Failure> BlockWriter::Write(const char *data, std::size_t size)
{
    while (size > 0) {
        if (m_fd < 0)
            if (std::optional<Failure> failed = Begin())
                return failed;
        // The piece is capped by the room left in the open block: with blockBytes 100, 70 held and
        // 50 given, 30 go here, this block closes, and 20 begin block 2.
        const auto take = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(size), m_blockBytes - m_open.bytes));
        // Gets the offset of this piece in the whole text, read before m_bytes advances.
        m_open.lineEnds += CountLineEnds(data, take, m_bytes, m_unit);
        if (!WriteAll(m_fd, data, take))
            return Failure{Stop::Writing, m_number, SystemError(errno)};
        m_open.bytes += static_cast<std::int64_t>(take);
        m_bytes += static_cast<std::int64_t>(take);
        data += take;
        size -= take;
        // Closing as soon as the block is full means a write ending on a block edge leaves no
        // empty next block.
        if (m_open.bytes == m_blockBytes)
            if (std::optional<Failure> failed = Close())
                return failed;
    }
    return std::nullopt;
}

std::optional<BlockWriter::Failure> BlockWriter::Finish()
{
    // With nothing open (no bytes, or the last block was closed when full), there is nothing to
    // report.
    return m_fd >= 0 ? Close() : std::nullopt;
}

} // namespace tolvane
