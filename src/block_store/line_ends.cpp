// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/line_ends.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

namespace {

std::int64_t CountNewlineBytes(const char *data, std::size_t size)
{
    std::int64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen byte counters at a time, summed before any of them can overflow.
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    // Only whole 16-byte loads are counted here; the remaining size % 16 bytes fall to the plain
    // loop below.
    const std::size_t whole = size - size % 16;
    while (i < whole) {
        __m128i counters = zero;
        // Each load adds at most 1 to each byte counter, so 255 loads keep every counter at or
        // below 255, before it could wrap.
        const std::size_t stop = std::min(whole, i + 255 * 16);
        for (; i < stop; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            // A matching byte compares to 0xFF, that is -1, so subtracting the mask adds one to
            // its counter.
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, newline));
        }
        // Summing absolute differences from zero adds each 8-byte half into its own 64-bit lane;
        // both lanes then go to the count.
        const __m128i sums = _mm_sad_epu8(counters, zero);
        count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; i < size; ++i)
        count += data[i] == '\n';
    return count;
}

std::int64_t CountNewlineUnits(const char *data, std::size_t size, std::int64_t offset,
                               bool littleEndian)
{
    std::int64_t count = 0;
    const char low = littleEndian ? '\n' : '\0';
    const char high = littleEndian ? '\0' : '\n';
    // Units begin at even file offsets and `offset` is where data[0] lies in the file, so with
    // offset 5 the first unit starts at data[1]. A unit cut by the end of `data` is not counted.
    for (std::size_t i = (offset % 2 == 0) ? 0 : 1; i + 1 < size; i += 2)
        count += data[i] == low && data[i + 1] == high;
    return count;
}

} // namespace

LineUnit LineUnitOf(const QByteArray &encoding)
{
    const QByteArray name = encoding.toUpper();
    if (name == "UTF-16LE")
        return LineUnit::Utf16LE;
    // A UTF-16 name without an order is counted as big-endian.
    if (name == "UTF-16BE" || name == "UTF-16")
        return LineUnit::Utf16BE;
    return LineUnit::Byte;
}

std::int64_t CountLineEnds(const char *data, std::size_t size, std::int64_t offset, LineUnit unit)
{
    switch (unit) {
    case LineUnit::Utf16LE: return CountNewlineUnits(data, size, offset, true);
    case LineUnit::Utf16BE: return CountNewlineUnits(data, size, offset, false);
    case LineUnit::Byte: break;
    }
    return CountNewlineBytes(data, size);
}

bool EndsWithLineEnd(const char *data, std::int64_t size, LineUnit unit)
{
    switch (unit) {
    case LineUnit::Byte: return size > 0 && data[size - 1] == '\n';
    case LineUnit::Utf16LE: return size >= 2 && data[size - 2] == '\n' && data[size - 1] == 0;
    case LineUnit::Utf16BE: return size >= 2 && data[size - 2] == 0 && data[size - 1] == '\n';
    }
    return false;
}

} // namespace tolvane
