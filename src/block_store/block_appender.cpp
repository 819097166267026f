// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_appender.h"

#include "base/error.h"
#include "base/posix_file.h"
#include "block_store/block_copier.h"
#include "block_store/block_folder.h"
#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "block_store/block_reader.h"
#include "block_store/split_file.h"
#include "text/line_ends.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

BlockAppender::BlockAppender(int dirFd, QByteArray namePrefix, std::int64_t blockBytes,
                             LineUnit unit, std::function<bool(std::int64_t bytes)> roomFor,
                             const BlockEntry &last)
    : m_dirFd(dirFd), m_prefix(std::move(namePrefix)), m_blockBytes(blockBytes), m_unit(unit),
      m_roomFor(std::move(roomFor)), m_last(last)
{
    // Every entry this appender tells starts out marked as growing. Close and AppendWhole clear
    // the mark on blocks that are full; Begin sets it again on each new block.
    m_last.growing = true;
}

BlockAppender::~BlockAppender()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<BlockAppender::Failure> BlockAppender::Open()
{
    // With no block yet (number 0) there is nothing to open; Append will begin block 1. A second
    // call returns without a failure and keeps the descriptor it has.
    if (m_last.number == 0 || m_fd >= 0)
        return std::nullopt;
    const QByteArray name = BlockName(m_prefix, m_last.number);
    // O_APPEND puts every write at the end of the block. O_NOFOLLOW makes a link planted under the
    // block's name fail with ELOOP, which is reported as a replaced block rather than a system
    // error.
    const int fd = ::openat(m_dirFd, name.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Failure{Stop::Writing, m_last.number,
                       errno == ELOOP ? ReplacedBlock() : SystemError(errno)};
    struct stat st {};
    // The file must still be the regular file the index recorded (same device, inode and
    // modification time) and exactly the recorded length. A block that grew, shrank or was swapped
    // since it was written is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IdentityOf(st) != m_last.identity ||
        st.st_size != m_last.length) {
        ::close(fd);
        return Failure{Stop::Writing, m_last.number, ReplacedBlock()};
    }
    // A UTF-16 unit cut at the end taken: its line end is counted once its
    // second byte comes.
    if (m_unit != LineUnit::Byte && bytes() % 2 == 1 && m_last.length > 0) {
        // The block's last byte, at offset length - 1, is kept so the first appended byte can
        // complete its UTF-16 unit. A read of fewer than one byte means the file is shorter than
        // the index says.
        const std::int64_t got = ReadAll(fd, m_last.length - 1, &m_oddByte, 1);
        if (got != 1) {
            const Error error = got < 0 ? SystemError(errno) : ReplacedBlock();
            ::close(fd);
            return Failure{Stop::Writing, m_last.number, error};
        }
    }
    m_fd = fd;
    return std::nullopt;
}

QByteArray BlockAppender::Tail(std::int64_t size) const
{
    // Only the last block is read. With a 100-byte last block, Tail(4096) yields at most those 100
    // bytes.
    size = std::min(size, m_last.length);
    QByteArray tail(static_cast<qsizetype>(size), Qt::Uninitialized);
    // A block taken whole (AppendWhole) is not held open.
    UniqueFd opened;
    int fd = m_fd;
    if (fd < 0 && m_last.number > 0) {
        opened = UniqueFd(::openat(m_dirFd, BlockName(m_prefix, m_last.number).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        fd = opened.get();
    }
    // A short read gives an empty array, never a partial tail.
    if (fd < 0 || ReadAll(fd, m_last.length - size, tail.data(), size) != size)
        return QByteArray();
    return tail;
}

bool BlockAppender::Measure()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return false;
    // Every write changes the block's modification time, so the identity is taken again before the
    // entry is told. Otherwise the index would hold a time that no longer matches, and a later
    // Open would refuse the block.
    m_last.identity = IdentityOf(st);
    return true;
}

std::optional<BlockAppender::Failure> BlockAppender::Close()
{
    if (m_fd < 0)
        return std::nullopt;
    // The block is whole: it is told as it is now.
    if (m_grown && !Measure())
        return Failure{Stop::Writing, m_last.number, SystemError(errno)};
    const int closed = ::close(m_fd);
    // The descriptor is dropped even when close fails, so a later call never closes it twice.
    m_fd = -1;
    if (closed != 0)
        return Failure{Stop::Writing, m_last.number, SystemError(errno)};
    if (m_grown) {
        // The full block waits in m_completed until TakeChanged hands it out, ahead of any block
        // begun after it.
        m_completed.push_back(m_last);
        m_completed.back().growing = false; // whole: nothing more comes into it
        m_grown = false;
    }
    return std::nullopt;
}

std::optional<BlockAppender::Failure> BlockAppender::AppendWhole(std::int64_t lineEnds,
                                                                 const BlockIdentity &identity)
{
    // The copied block is placed at offset bytes(), so a partly filled last block would leave a
    // gap or overlap.
    if (!whole())
        return Failure{Stop::Writing, m_last.number, ReplacedBlock()};
    if (std::optional<Failure> failed = Close())
        return failed;
    // Line counts chain on: if the previous block has linesBefore 10 and lineEnds 5, the new one
    // gets linesBefore 15.
    m_last = BlockEntry{
        m_last.number + 1, bytes(), m_blockBytes, lineEnds, m_last.linesBefore + m_last.lineEnds,
        identity,          false};
    m_completed.push_back(m_last);
    return std::nullopt;
}

std::optional<BlockAppender::Failure> BlockAppender::Begin()
{
    const std::int64_t number = m_last.number + 1;
    if (number > MaxBlocks)
        return Failure{Stop::TooManyBlocks, number, {}};
    // Free space is asked for a whole block, even when fewer bytes will be written into it.
    if (m_roomFor && !m_roomFor(m_blockBytes))
        return Failure{Stop::NoFreeSpace, number, SystemError(ENOSPC)};
    // The previous block is closed first so its entry is queued before the new block's.
    if (std::optional<Failure> failed = Close())
        return failed;
    const int fd = CreateBlockFile(m_dirFd, BlockName(m_prefix, number));
    if (fd < 0)
        return Failure{Stop::Creating, number, SystemError(errno)};
    m_fd = fd;
    // The new block starts at the previous block's end. Its identity stays empty until Measure
    // fills it.
    m_last = BlockEntry{number, bytes(), 0, 0, m_last.linesBefore + m_last.lineEnds, {}, true};
    m_grown = true;
    return std::nullopt;
}

std::optional<BlockAppender::Failure> BlockAppender::Append(const char *data, std::size_t size)
{
    while (size > 0) {
        if (m_last.number == 0 || m_last.length == m_blockBytes)
            if (std::optional<Failure> failed = Begin())
                return failed;
        // Writes stop at the block's edge. With 1000-byte blocks, a length of 900 and 250 bytes to
        // add, 100 go here and the other 150 go into a new block on the next pass.
        const auto take = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(size), m_blockBytes - m_last.length));
        if (!WriteAll(m_fd, data, take))
            return Failure{Stop::Writing, m_last.number, SystemError(errno)};
        m_last.lineEnds += CountLineEnds(data, take, bytes(), m_unit);
        // The unit begun by the last append, ended by this one. One cut by
        // a block's edge is in neither block, as the split counts it.
        if (m_unit != LineUnit::Byte && bytes() % 2 == 1 && m_last.length > 0) {
            // This runs only when the block already holds bytes. A unit whose first byte ended the
            // previous block is not counted at all.
            const char unit[2] = {m_oddByte, data[0]};
            m_last.lineEnds += EndsWithLineEnd(unit, 2, m_unit) ? 1 : 0;
        }
        m_last.length += static_cast<std::int64_t>(take);
        // At this point bytes() already includes `take`. A total of 10 plus 3 gives 13, which is
        // odd, so the last byte is kept for the next call.
        if (bytes() % 2 == 1)
            m_oddByte = data[take - 1];
        m_grown = true;
        data += take;
        size -= take;
    }
    return std::nullopt;
}

std::vector<BlockEntry> BlockAppender::TakeChanged()
{
    std::vector<BlockEntry> changed;
    // The swap leaves m_completed empty for the next round.
    changed.swap(m_completed);
    // Measured only when told: an entry of the grown block read before
    // this still names it (it is longer now).
    if (m_grown && m_fd >= 0 && Measure()) {
        changed.push_back(m_last);
        m_grown = false;
    }
    return changed;
}

} // namespace tolvane
