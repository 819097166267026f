// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/line_ends.h"

#include "base/cpu.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tolvane {

namespace {

// Each function counts what it can a vector at a time into byte (or 16-bit)
// counters, sums them before any can overflow, and leaves the tail shorter
// than a vector to the next narrower one, down to the plain loop.

std::int64_t CountNewlineBytesPlain(const char *data, std::size_t size)
{
    // Counts one per '\n' byte. It is the whole count when SSE2 is not built in; otherwise it sees
    // only a tail shorter than one vector.
    std::int64_t count = 0;
    for (std::size_t i = 0; i < size; ++i)
        count += data[i] == '\n';
    return count;
}

std::int64_t CountNewlineUnitsPlain(const char *data, std::size_t size, std::uint16_t unit)
{
    // `unit` as it lies in memory, low byte first, so 0x000A is the bytes 0A 00 and 0x0A00 is 00
    // 0A.
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    std::int64_t count = 0;
    // Steps two bytes at a time from `data`, so `data` must start on a unit; a last odd byte is
    // left out, since i + 1 < size stops before it.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        count += data[i] == low && data[i + 1] == high;
    return count;
}

#if defined(__SSE2__)
std::int64_t Sum64(__m128i sums)
{
    // Adds the two 64-bit lanes: _mm_cvtsi128_si64 reads the low one, and the unpack moves the
    // high one down to be read the same way.
    return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

std::int64_t CountNewlineBytesSse2(const char *data, std::size_t size)
{
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    std::int64_t count = 0;
    std::size_t i = 0;
    // Whole 16-byte vectors only. For size 40, whole is 32 and the last 8 bytes go to the plain
    // loop; under 16 bytes this loop does not run at all.
    const std::size_t whole = size - size % 16;
    while (i < whole) {
        __m128i counters = zero;
        // A byte counter gains at most one per vector, so 255 vectors fill it no further than 255
        // and it never wraps.
        const std::size_t stop = std::min(whole, i + std::size_t{255} * 16);
        for (; i < stop; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            // cmpeq puts 0xFF, that is -1, in each lane holding '\n', so subtracting it adds one
            // to that lane's counter.
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, newline));
        }
        // sad against zero adds each half's eight byte counters into one 64-bit lane.
        count += Sum64(_mm_sad_epu8(counters, zero));
    }
    return count + CountNewlineBytesPlain(data + i, size - i);
}

// `data` starts on a unit; `unit` is as two bytes in memory read little-endian.
std::int64_t CountNewlineUnitsSse2(const char *data, std::size_t size, std::uint16_t unit)
{
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    const __m128i ones = _mm_set1_epi16(1);
    std::int64_t count = 0;
    std::size_t i = 0;
    const std::size_t whole = size - size % 16;
    while (i < whole) {
        __m128i counters = _mm_setzero_si128();
        // The 16-bit counters are read as signed by madd, so they may reach at most 32767, one per
        // vector.
        const std::size_t stop = std::min(whole, i + std::size_t{32767} * 16);
        for (; i < stop; i += 16) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            // Compares whole 16-bit units, loaded little-endian, with `wanted`; a 0x0A byte that
            // is half of some other unit never matches.
            counters = _mm_sub_epi16(counters, _mm_cmpeq_epi16(units, wanted));
        }
        const __m128i pairs = _mm_madd_epi16(counters, ones); // four 32-bit sums
        // madd against ones adds neighbouring counters into 32-bit lanes, at most 65534 each;
        // widening them to 64 bits with zeros before adding leaves nothing to overflow.
        count += Sum64(_mm_add_epi64(_mm_unpacklo_epi32(pairs, _mm_setzero_si128()),
                                     _mm_unpackhi_epi32(pairs, _mm_setzero_si128())));
    }
    return count + CountNewlineUnitsPlain(data + i, size - i, unit);
}

// Adds the two 128-bit halves lane by lane, then sums as the SSE2 version does.
__attribute__((target("avx2"))) std::int64_t Sum64(__m256i sums)
{
    return Sum64(_mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
}

// The target attribute builds AVX2 code here alone, so the rest of the program needs no AVX2; it
// runs only when HasAvx2() says so.
__attribute__((target("avx2"))) std::int64_t CountNewlineBytesAvx2(const char *data,
                                                                   std::size_t size)
{
    const __m256i newline = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    std::int64_t count = 0;
    std::size_t i = 0;
    // Steps of 64 bytes, two vectors each. A tail under 64 bytes goes to the SSE2 version, which
    // takes its 16-byte vectors and leaves the rest to the plain loop.
    const std::size_t whole = size - size % 64;
    while (i < whole) {
        __m256i a = zero, b = zero; // two chains, so that the loads overlap
        // Each chain takes one of the two vectors per step, so each byte counter still gains at
        // most one per step, and 255 steps cannot wrap it.
        const std::size_t stop = std::min(whole, i + std::size_t{255} * 64);
        for (; i < stop; i += 64) {
            const auto *at = reinterpret_cast<const __m256i *>(data + i);
            a = _mm256_sub_epi8(a, _mm256_cmpeq_epi8(_mm256_loadu_si256(at), newline));
            b = _mm256_sub_epi8(b, _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), newline));
        }
        count += Sum64(_mm256_add_epi64(_mm256_sad_epu8(a, zero), _mm256_sad_epu8(b, zero)));
    }
    return count + CountNewlineBytesSse2(data + i, size - i);
}

__attribute__((target("avx2"))) std::int64_t
CountNewlineUnitsAvx2(const char *data, std::size_t size, std::uint16_t unit)
{
    const __m256i wanted = _mm256_set1_epi16(static_cast<short>(unit));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    std::int64_t count = 0;
    std::size_t i = 0;
    // 32 bytes, 16 units per vector. Since 32 is even, the tail still starts on a unit when it is
    // handed to CountNewlineUnitsSse2.
    const std::size_t whole = size - size % 32;
    while (i < whole) {
        __m256i counters = zero;
        // The same 32767-vector bound as the SSE2 version keeps each 16-bit counter from wrapping.
        const std::size_t stop = std::min(whole, i + std::size_t{32767} * 32);
        for (; i < stop; i += 32) {
            const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i));
            counters = _mm256_sub_epi16(counters, _mm256_cmpeq_epi16(units, wanted));
        }
        const __m256i pairs = _mm256_madd_epi16(counters, ones); // eight 32-bit sums
        count += Sum64(_mm256_add_epi64(_mm256_unpacklo_epi32(pairs, zero),
                                        _mm256_unpackhi_epi32(pairs, zero)));
    }
    return count + CountNewlineUnitsSse2(data + i, size - i, unit);
}

std::int64_t CountNewlineBytes(const char *data, std::size_t size)
{
    // HasAvx2() is asked at run time, so one build runs on processors with and without AVX2.
    return HasAvx2() ? CountNewlineBytesAvx2(data, size) : CountNewlineBytesSse2(data, size);
}

std::int64_t CountNewlineUnits(const char *data, std::size_t size, std::uint16_t unit)
{
    return HasAvx2() ? CountNewlineUnitsAvx2(data, size, unit)
                     : CountNewlineUnitsSse2(data, size, unit);
}
#else
// Without SSE2 at build time, every count is the plain loop.
std::int64_t CountNewlineBytes(const char *data, std::size_t size)
{
    return CountNewlineBytesPlain(data, size);
}

std::int64_t CountNewlineUnits(const char *data, std::size_t size, std::uint16_t unit)
{
    return CountNewlineUnitsPlain(data, size, unit);
}
#endif

} // namespace

LineUnit LineUnitOf(const QByteArray &encoding)
{
    // Upper-cased so that "utf-16le" matches too. A bare "UTF-16" is taken as big-endian; any
    // other name, empty included, gives one-byte line ends.
    const QByteArray name = encoding.toUpper();
    if (name == "UTF-16LE")
        return LineUnit::Utf16LE;
    if (name == "UTF-16BE" || name == "UTF-16")
        return LineUnit::Utf16BE;
    return LineUnit::Byte;
}

std::int64_t CountLineEnds(const char *data, std::size_t size, std::int64_t offset, LineUnit unit)
{
    if (unit == LineUnit::Byte)
        return CountNewlineBytes(data, size);
    // UTF-16 units start at even offsets of the file; read as little-endian
    // 16-bit numbers, a big-endian line end (00 0A) is 0x0A00.
    const std::size_t skip = (offset % 2 == 0 || size == 0) ? 0 : 1;
    // With an odd offset, the first byte is the second half of a unit: at offset 5 it belongs to
    // the unit at 4, so counting starts one byte in. The size == 0 test keeps size - skip from
    // wrapping.
    return CountNewlineUnits(data + skip, size - skip, unit == LineUnit::Utf16LE ? 0x000A : 0x0A00);
}

bool EndsWithLineEnd(const char *data, std::int64_t size, LineUnit unit)
{
    // In UTF-16LE a line end's bytes are 0A 00, in UTF-16BE 00 0A; fewer than two bytes can hold
    // neither.
    switch (unit) {
    case LineUnit::Byte: return size > 0 && data[size - 1] == '\n';
    case LineUnit::Utf16LE: return size >= 2 && data[size - 2] == '\n' && data[size - 1] == 0;
    case LineUnit::Utf16BE: return size >= 2 && data[size - 2] == 0 && data[size - 1] == '\n';
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

std::int64_t PastLineEnd(const char *data, std::int64_t size, std::int64_t fileOffset,
                         LineUnit unit)
{
    // memchr finds each '\n' byte. In UTF-16 such a byte may be half of another character's unit,
    // so then the search goes on from i + 1.
    for (std::int64_t at = 0; at < size;) {
        const void *nl = std::memchr(data + at, '\n', static_cast<std::size_t>(size - at));
        if (!nl)
            return -1;
        const std::int64_t i = static_cast<const char *>(nl) - data;
        // Parity comes from the file offset, not from `data`, since `data` may begin at an odd
        // byte. Example: fileOffset 10 and UTF-16LE bytes 41 00 0A 00 put '\n' at i 2, file offset
        // 12 (even), with a zero after it, so 4 is returned.
        const std::int64_t inFile = fileOffset + i;
        if (unit == LineUnit::Byte)
            return i + 1;
        // UTF-16: 0A 00 at an even offset, or 00 0A ending at an odd one.
        if (unit == LineUnit::Utf16LE && inFile % 2 == 0 && i + 1 < size && data[i + 1] == 0)
            return i + 2;
        // In big-endian the '\n' is the unit's second byte, so it lies at an odd file offset with
        // the zero just before it; a hit at i 0 has no byte before it here and is passed over.
        if (unit == LineUnit::Utf16BE && inFile % 2 == 1 && i > 0 && data[i - 1] == 0)
            return i + 1;
        at = i + 1;
    }
    return -1;
}

std::int64_t PastLastLineEnd(const char *data, std::int64_t size, LineUnit unit)
{
    for (std::int64_t end = size; end > 0;) {
        // memrchr, a GNU extension declared in <string.h>, searches backwards through the first
        // `end` bytes.
        const void *nl = ::memrchr(data, '\n', static_cast<std::size_t>(end));
        if (!nl)
            return -1;
        const std::int64_t i = static_cast<const char *>(nl) - data;
        if (unit == LineUnit::Byte)
            return i + 1;
        // A UTF-16 line end is one whole unit: its '\n' byte first (LE) or second (BE).
        const bool little = unit == LineUnit::Utf16LE;
        // Parity of unitStart is counted from `data`'s start, which is why `data` must begin at an
        // even offset of the file.
        const std::int64_t unitStart = little ? i : i - 1;
        // unitStart + 1 < size keeps the whole unit inside `size`; for little-endian it also
        // bounds the read of data[i + 1].
        if (unitStart >= 0 && unitStart % 2 == 0 && unitStart + 1 < size &&
            data[little ? i + 1 : i - 1] == 0)
            return unitStart + 2;
        // That hit was no line end, so the next search looks only before it.
        end = i;
    }
    return -1;
}

} // namespace tolvane
