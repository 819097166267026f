// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/utf8.h"

#include "base/cpu.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tolvane {

qsizetype Utf8SequenceAt(QByteArrayView bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (qsizetype k = 1; k < length; ++k) {
        if (i + k >= bytes.size())
            return -1;
        const unsigned char next = at(i + k);
        if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF))
            return 0;
    }
    return length;
}

namespace {

bool IsValidUtf8Plain(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0; i < size;) {
        // ASCII sixteen bytes at a time: most of a log.
        if (i + 16 <= size) {
            const auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i))));
            if (mask == 0) {
                i += 16;
                continue;
            }
            i += __builtin_ctz(mask);
        }
        // Then byte by byte for as long again: text that mixes ASCII with
        // other characters (Chinese between = and spaces) goes faster so
        // than back and forth; the three bytes of most CJK characters
        // without a call.
        const qsizetype stop = std::min(size, i + 16);
        while (i < stop) {
            const unsigned char lead = data[i];
            if (lead < 0x80) {
                ++i;
            } else if (((lead >= 0xE1 && lead <= 0xEC) || lead >= 0xEE) && lead <= 0xEF &&
                       i + 2 < size && (data[i + 1] & 0xC0) == 0x80 &&
                       (data[i + 2] & 0xC0) == 0x80) {
                i += 3;
            } else {
                const qsizetype length = Utf8SequenceAt(bytes, i);
                if (length <= 0)
                    return false;
                i += length;
            }
        }
    }
    return true;
}

// Thirty-two bytes at a time, by the classes of each byte and the one
// before it (the method of Keiser and Lemire, "Validating UTF-8 in less than
// one instruction per byte"): a table per nibble flags what each pair of
// bytes may not be, and a byte that must continue a character must be one.
constexpr std::uint8_t TooShort = 1 << 0;     // a lead or ASCII, then a lead
constexpr std::uint8_t TooLong = 1 << 1;      // ASCII, then a continuation
constexpr std::uint8_t Overlong3 = 1 << 2;    // E0 80..9F
constexpr std::uint8_t TooLarge = 1 << 3;     // F4 90..BF, F5.. 90..BF
constexpr std::uint8_t Surrogate = 1 << 4;    // ED A0..BF
constexpr std::uint8_t Overlong2 = 1 << 5;    // C0, C1
constexpr std::uint8_t TooLarge1000 = 1 << 6; // F5.. 80..8F
constexpr std::uint8_t Overlong4 = 1 << 6;    // F0 80..8F
constexpr std::uint8_t TwoConts = 1 << 7;     // a continuation after a continuation
constexpr std::uint8_t Carry = TooShort | TooLong | TwoConts;

__attribute__((target("avx2"))) inline __m256i
Table(std::uint8_t a0, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3, std::uint8_t a4,
      std::uint8_t a5, std::uint8_t a6, std::uint8_t a7, std::uint8_t a8, std::uint8_t a9,
      std::uint8_t a10, std::uint8_t a11, std::uint8_t a12, std::uint8_t a13, std::uint8_t a14,
      std::uint8_t a15)
{
    const auto c = [](std::uint8_t v) { return static_cast<char>(v); };
    return _mm256_setr_epi8(c(a0), c(a1), c(a2), c(a3), c(a4), c(a5), c(a6), c(a7), c(a8), c(a9),
                            c(a10), c(a11), c(a12), c(a13), c(a14), c(a15), c(a0), c(a1), c(a2),
                            c(a3), c(a4), c(a5), c(a6), c(a7), c(a8), c(a9), c(a10), c(a11), c(a12),
                            c(a13), c(a14), c(a15));
}

// The bytes of `input` shifted by N places, the last N of `previous` first.
template <int N>
__attribute__((target("avx2"))) inline __m256i Before(__m256i input, __m256i previous)
{
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) bool IsValidUtf8Avx2(const unsigned char *data, qsizetype size)
{
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i byte1High =
        Table(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoConts,
              TwoConts, TwoConts, TwoConts, TooShort | Overlong2, TooShort,
              TooShort | Overlong3 | Surrogate, TooShort | TooLarge | TooLarge1000 | Overlong4);
    const __m256i byte1Low =
        Table(Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry,
              Carry | TooLarge, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000 | Surrogate, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000);
    const __m256i byte2High =
        Table(TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
              TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge1000 | Overlong4,
              TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge,
              TooLong | Overlong2 | TwoConts | Surrogate | TooLarge,
              TooLong | Overlong2 | TwoConts | Surrogate | TooLarge, TooShort, TooShort, TooShort,
              TooShort);
    // What the last bytes of a piece leave open: a lead byte near its end.
    const __m256i incompleteMax =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                         static_cast<char>(0xDF), static_cast<char>(0xBF));
    __m256i previous = _mm256_setzero_si256();
    __m256i error = _mm256_setzero_si256();
    __m256i incomplete = _mm256_setzero_si256();
    // The last piece is read from a copy padded with zeros (ASCII): a
    // character it leaves open is then too short.
    alignas(32) unsigned char last[32] = {};
    for (qsizetype i = 0; i < size; i += 32) {
        const unsigned char *from = data + i;
        if (size - i < 32) {
            std::memcpy(last, from, static_cast<std::size_t>(size - i));
            from = last;
        }
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
        if (_mm256_movemask_epi8(input) == 0) {
            // ASCII: only what the piece before left open can be wrong.
            error = _mm256_or_si256(error, incomplete);
            incomplete = _mm256_setzero_si256();
            previous = input;
            continue;
        }
        const __m256i prev1 = Before<1>(input, previous);
        const __m256i special = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low)),
                _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, low))),
            _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(input, 4), low)));
        const __m256i prev2 = Before<2>(input, previous);
        const __m256i prev3 = Before<3>(input, previous);
        const __m256i third =
            _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
        const __m256i fourth =
            _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
        const __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                                _mm256_set1_epi8(static_cast<char>(0x80)));
        error = _mm256_or_si256(error, _mm256_xor_si256(must23, special));
        incomplete = _mm256_subs_epu8(input, incompleteMax);
        previous = input;
    }
    // Nothing follows the last piece: a character it leaves open is cut short.
    error = _mm256_or_si256(error, incomplete);
    return _mm256_testz_si256(error, error) != 0;
}

} // namespace

bool IsValidUtf8(QByteArrayView bytes)
{
    if (!HasAvx2() || bytes.size() < 16)
        return IsValidUtf8Plain(bytes);
    return IsValidUtf8Avx2(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

} // namespace tolvane
