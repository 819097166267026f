// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/utf8.h"

#include <immintrin.h>

#include <algorithm>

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

bool IsValidUtf8(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0; i < size;) {
        // ASCII sixteen bytes at a time: most of a log.
        if (i + 16 <= size) {
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i))));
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

} // namespace tolvane
