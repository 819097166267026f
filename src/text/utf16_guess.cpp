// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/utf16_guess.h"

#include <algorithm>

namespace tolvane {

namespace {

// The sample read as UTF-16 in one byte order.
struct Reading {
    qsizetype units = 0;
    qsizetype textUnits = 0;  // of written scripts, punctuation, symbols, white space
    qsizetype lineEnds = 0;   // LF and CR units
    qsizetype asciiUnits = 0; // printable ASCII, tab and line ends
    bool valid = true;        // no lone surrogate
};

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The blocks text is written in: not the C0 and C1 controls (white space and
// ESC aside), nor the private use area, Yi (what GB18030 reads as in
// UTF-16LE), presentation forms and specials; surrogates are judged in pairs.
bool IsTextUnit(char16_t unit)
{
    const auto in = [unit](char16_t first, char16_t last) { return unit >= first && unit <= last; };
    return in(0x09, 0x0D) || unit == 0x1B || in(0x20, 0x7E) || in(0xA0, 0x2BFF) ||
           in(0x2E00, 0x9FFF) || in(0xAC00, 0xD7AF) || in(0xF900, 0xFAFF) || in(0xFE10, 0xFE6F) ||
           in(0xFF00, 0xFFEF);
}

Reading Read(QByteArrayView sample, bool bigEndian)
{
    Reading r;
    r.units = sample.size() / 2;
    const auto *bytes = reinterpret_cast<const unsigned char *>(sample.data());
    bool afterHigh = false;
    for (qsizetype i = 0; i < r.units; ++i) {
        const unsigned char first = bytes[2 * i];
        const unsigned char second = bytes[2 * i + 1];
        const auto unit =
            static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
        if (afterHigh) {
            afterHigh = false;
            if (!IsLowSurrogate(unit)) {
                r.valid = false;
                return r;
            }
            r.textUnits += 2;
            continue;
        }
        if (IsHighSurrogate(unit)) {
            afterHigh = true;
            continue;
        }
        if (IsLowSurrogate(unit)) {
            r.valid = false;
            return r;
        }
        r.textUnits += IsTextUnit(unit);
        r.lineEnds += unit == 0x0A || unit == 0x0D;
        r.asciiUnits +=
            unit == 0x09 || unit == 0x0A || unit == 0x0D || (unit >= 0x20 && unit < 0x7F);
    }
    if (afterHigh)
        ++r.textUnits; // a pair cut by the sample's end
    return r;
}

bool MostlyText(const Reading &r)
{
    return r.valid && r.units > 0 && r.textUnits * 100 >= r.units * 95;
}

} // namespace

QByteArray Utf16ByItsZeros(QByteArrayView sample)
{
    sample = sample.first(std::min<qsizetype>(sample.size(), qsizetype{64} * 1024));
    const qsizetype pairs = sample.size() / 2;
    if (pairs < 2)
        return QByteArray();
    qsizetype evenZeros = 0;
    qsizetype oddZeros = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        evenZeros += sample[2 * i] == 0;
        oddZeros += sample[2 * i + 1] == 0;
    }
    const auto most = [pairs](qsizetype zeros) { return zeros * 10 >= pairs * 4; };
    const auto few = [pairs](qsizetype zeros) { return zeros * 10 < pairs; };
    if (most(oddZeros) && few(evenZeros) && Read(sample, false).valid)
        return "UTF-16LE";
    if (most(evenZeros) && few(oddZeros) && Read(sample, true).valid)
        return "UTF-16BE";
    return QByteArray();
}

QByteArray Utf16ByItsUnits(QByteArrayView sample)
{
    // A byte encoding's text has no zero byte, and so no unit of UTF-16's ASCII.
    if (!sample.contains('\0'))
        return QByteArray();
    const Reading little = Read(sample, false);
    const Reading big = Read(sample, true);
    // Evidence of units in one order only: a line end there and none in the
    // other (Chinese characters read the other way round are ASCII now and
    // then, 一 U+4E00 is "N", but a line end never), or far more ASCII.
    const auto evidence = [](const Reading &r, const Reading &other) {
        return (r.lineEnds > 0 && other.lineEnds == 0) || r.asciiUnits > 2 * other.asciiUnits;
    };
    const auto fits = [&evidence](const Reading &r, const Reading &other) {
        return MostlyText(r) && evidence(r, other) &&
               (!other.valid || r.textUnits > other.textUnits);
    };
    const bool le = fits(little, big);
    const bool be = fits(big, little);
    if (le == be)
        return QByteArray();
    return le ? "UTF-16LE" : "UTF-16BE";
}

} // namespace tolvane
