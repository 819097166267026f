// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tolvane {

// How a line end is written in a file's encoding: one '\n' byte for UTF-8,
// GB18030 and the other ASCII-compatible encodings (none of them uses 0x0A
// inside a character), or one 16-bit unit for UTF-16.
enum class LineUnit { Byte, Utf16LE, Utf16BE };

// The unit for an iconv encoding name.
LineUnit LineUnitOf(const QByteArray &encoding);

// The line ends in `size` bytes that start at byte `offset` of the file. A
// UTF-16 line end counts only at an even offset of the file.
std::int64_t CountLineEnds(const char *data, std::size_t size, std::int64_t offset, LineUnit unit);

// Whether `size` bytes that end at an even offset of the file end with a line end.
bool EndsWithLineEnd(const char *data, std::int64_t size, LineUnit unit);

// Where the '\n' that ends the line going on at byte `at` of `size` bytes of
// text with one-byte line ends lies; `size` when no line end follows. Inline:
// the search asks it once a hit.
inline std::size_t NextLineEnd(const char *data, std::size_t size, std::size_t at)
{
    const void *end = std::memchr(data + at, '\n', size - at);
    return end ? static_cast<std::size_t>(static_cast<const char *>(end) - data) : size;
}

// Just past the first line end in `size` bytes that start at byte
// `fileOffset` of the file; -1 when there is none.
std::int64_t PastLineEnd(const char *data, std::int64_t size, std::int64_t fileOffset,
                         LineUnit unit);

// Just past the last line end in `size` bytes that start at an even offset
// of the file; -1 when there is none.
std::int64_t PastLastLineEnd(const char *data, std::int64_t size, LineUnit unit);

} // namespace tolvane
