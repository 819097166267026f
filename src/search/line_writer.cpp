// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/line_writer.h"

#include "base/error.h"
#include "base/posix_file.h"
#include "block_store/block_index.h"
#include "text/line_ends.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Writes chosen lines of a file to a descriptor, walking the blocks forward from a place (block,
// byte offset, line starting there). Fill reads the blocks through the BlockRead callback, one
// piece of up to PieceBytes at a time. Put gathers output into a buffer of OutBytes and writes it
// out when full. Write jumps ahead by the blocks' line-end counts, then steps over line ends with
// PastLineEnd until it reaches the asked line and copies it. Line numbers must rise: one at or
// below m_done is skipped. Finish writes out what is still buffered.
constexpr std::int64_t PieceBytes = std::int64_t{1} << 20;
constexpr std::size_t OutBytes = std::size_t{1} << 20;

} // namespace

LineWriter::LineWriter(BlockRead read, std::vector<BlockEntry> blocks, LineUnit unit, int fd)
    : m_read(std::move(read)), m_blocks(std::move(blocks)), m_unit(unit), m_fd(fd)
{
    m_out.reserve(OutBytes);
}

Result<bool> LineWriter::Fill()
{
    // Moves past blocks read to their end, and past empty ones, so that m_offset always lies
    // inside m_blocks[m_block].
    while (m_block < m_blocks.size() && m_offset >= m_blocks[m_block].length) {
        ++m_block;
        m_offset = 0;
    }
    if (m_block >= m_blocks.size())
        return false;
    const BlockEntry &entry = m_blocks[m_block];
    // The piece already held is reused when it covers the current offset.
    if (m_pieceBlock == m_block && m_offset >= m_pieceAt &&
        m_offset < m_pieceAt + static_cast<std::int64_t>(m_piece.size()))
        return true;
    const std::int64_t size = std::min(PieceBytes, entry.length - m_offset);
    m_piece.resize(static_cast<std::size_t>(size));
    if (const Result<void> read = m_read(entry, m_offset, m_piece.data(), size); !read) {
        // After a failed read the piece holds unknown bytes, so it is marked as belonging to no
        // block and is not reused.
        m_pieceBlock = SIZE_MAX;
        return read.error();
    }
    m_pieceBlock = m_block;
    m_pieceAt = m_offset;
    return true;
}

Result<void> LineWriter::Put(const char *data, std::size_t size)
{
    // Example: with 900 KiB buffered, a 200 KiB put writes out the 900 KiB first and then buffers
    // the 200 KiB. Data larger than the whole buffer is written straight through.
    if (m_out.size() + size > OutBytes) {
        if (!WriteAll(m_fd, m_out.data(), m_out.size()))
            return SystemError(errno);
        m_out.clear();
        if (size > OutBytes) {
            if (!WriteAll(m_fd, data, size))
                return SystemError(errno);
            return {};
        }
    }
    m_out.insert(m_out.end(), data, data + size);
    return {};
}

Result<void> LineWriter::PutLineEnd()
{
    // The two-byte literals give a newline in UTF-16 little or big endian order.
    const char *end = m_unit == LineUnit::Byte      ? "\n"
                      : m_unit == LineUnit::Utf16LE ? "\n\0"
                                                    : "\0\n";
    return Put(end, m_unit == LineUnit::Byte ? 1 : 2);
}

Result<void> LineWriter::WriteRead(std::int64_t number, QByteArrayView bytes, bool ended)
{
    if (number <= m_done)
        return {};
    m_done = number;
    if (const Result<void> put = Put(bytes.data(), static_cast<std::size_t>(bytes.size())); !put)
        return put;
    return ended ? Result<void>{} : PutLineEnd();
}

Result<void> LineWriter::Write(std::int64_t number)
{
    if (number <= m_done)
        return {}; // written already
    m_done = number;
    // The block the line starts in: after the block that holds the line end before it.
    if (number - 1 > m_blocks[std::min(m_block, m_blocks.size() - 1)].linesBefore +
                         m_blocks[std::min(m_block, m_blocks.size() - 1)].lineEnds) {
        const auto holder = std::lower_bound(
            m_blocks.begin() + static_cast<std::ptrdiff_t>(m_block), m_blocks.end(), number - 1,
            [](const BlockEntry &e, std::int64_t ends) {
                return e.linesBefore + e.lineEnds < ends;
            });
        // The file has fewer line ends than needed, so the line does not exist; m_done is still
        // moved past it.
        if (holder == m_blocks.end())
            return {}; // no such line
        m_block = static_cast<std::size_t>(holder - m_blocks.begin());
        m_offset = 0;
        m_line = holder->linesBefore + 1;
    }
    // Past the line ends before it, then the line itself.
    bool any = false; // bytes of the line written
    for (bool writing = false;;) {
        if (!writing && m_line == number)
            writing = true;
        const Result<bool> more = Fill();
        if (!more.ok())
            return more.error();
        if (!more.value()) {
            // The file ended inside the asked line: a line end is added only when some of its
            // bytes were written.
            if (writing && any) // the last line, without a line end
                return PutLineEnd();
            return {};
        }
        const BlockEntry &entry = m_blocks[m_block];
        const char *at = m_piece.data() + (m_offset - m_pieceAt);
        const std::int64_t left = m_pieceAt + static_cast<std::int64_t>(m_piece.size()) - m_offset;
        // A negative result means no line end lies in the bytes left of the piece, so all of them
        // are taken and the loop reads on.
        const std::int64_t past = PastLineEnd(at, left, entry.offset + m_offset, m_unit);
        const std::int64_t taken = past < 0 ? left : past;
        if (writing && taken > 0) {
            if (const Result<void> put = Put(at, static_cast<std::size_t>(taken)); !put)
                return put;
            any = true;
        }
        m_offset += taken;
        // The bytes taken include the line end, so the asked line is complete once writing is set.
        if (past >= 0) {
            ++m_line;
            if (writing)
                return {};
        }
    }
}

Result<void> LineWriter::Finish()
{
    if (!m_out.empty() && !WriteAll(m_fd, m_out.data(), m_out.size()))
        return SystemError(errno);
    m_out.clear();
    return {};
}

} // namespace tolvane
