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

// Units real UTF-16 text is mostly made of: ASCII, Latin-1, punctuation,
// CJK ideographs, kana, Hangul, full-width forms. Byte encodings' text read
// as UTF-16 is not: digits and spaces two by two are enclosed signs,
// Kangxi radicals or Tifinagh, GB18030's characters are private use and
// surrogates as often as Hangul.
// Korean puts spaces between words: Hangul is likely only in a text with
// spaces.
bool IsLikelyUnit(char16_t unit, bool spaces)
{
    const auto in = [unit](char16_t first, char16_t last) { return unit >= first && unit <= last; };
    return unit == 0x09 || unit == 0x0A || unit == 0x0D || in(0x20, 0x7E) || in(0xA0, 0xFF) ||
           in(0x2000, 0x206F) || in(0x3000, 0x30FF) || in(0x4E00, 0x9FFF) ||
           (spaces && in(0xAC00, 0xD7A3)) || in(0xFF01, 0xFFEF);
}

// A reading of the sample: how many characters (or units), how many of
// them are unlikely in text, how many take more than one byte.
struct Tally {
    qsizetype characters = 0;
    qsizetype unlikely = 0;
    qsizetype wide = 0;
    qsizetype narrowKana = 0; // Shift_JIS's half-width kana
    bool valid = true;
};

Tally TallyUtf16(QByteArrayView sample, bool bigEndian)
{
    Tally t;
    const auto *bytes = reinterpret_cast<const unsigned char *>(sample.data());
    const qsizetype units = sample.size() / 2;
    bool spaces = false;
    for (qsizetype i = 0; i < units && !spaces; ++i)
        spaces =
            bytes[2 * i + (bigEndian ? 0 : 1)] == 0 && bytes[2 * i + (bigEndian ? 1 : 0)] == ' ';
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned char first = bytes[2 * i];
        const unsigned char second = bytes[2 * i + 1];
        const auto unit =
            static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
        ++t.characters;
        if (IsHighSurrogate(unit) && i + 1 < units) {
            const unsigned char a = bytes[2 * i + 2];
            const unsigned char b = bytes[2 * i + 3];
            if (IsLowSurrogate(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a))) {
                ++i; // a pair: a character beyond U+FFFF
                continue;
            }
        }
        t.unlikely += !IsLikelyUnit(unit, spaces);
    }
    return t;
}

// An ASCII byte, or a NUL that begins a line end (NUL LF, NUL CR LF; one
// the sample's end cuts off after the NUL). False: the sample is not text
// with NUL line ends.
bool TallyAscii(QByteArrayView sample, qsizetype i, Tally *t)
{
    const auto byte = static_cast<unsigned char>(sample[i]);
    if (byte == 0) {
        // Cut off: after text, not after a line end (UTF-16LE's ends in 0A 00).
        const QByteArrayView rest = sample.sliced(i + 1);
        const bool cut = (rest.isEmpty() || rest == "\r") &&
                         (i == 0 || (sample[i - 1] != '\n' && sample[i - 1] != '\r'));
        if (!cut && !rest.startsWith("\n") && !rest.startsWith("\r\n"))
            return false;
    } else if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != 0x1B) ||
               byte == 0x7F) {
        ++t->unlikely;
    }
    ++t->characters;
    return true;
}

// GB18030: common characters are GB2312's (symbols and the 6,763 hanzi);
// GBK's additions and the four-byte forms are rare in text.
Tally TallyGb18030(QByteArrayView sample)
{
    Tally t;
    const auto at = [sample](qsizetype i) { return static_cast<unsigned char>(sample[i]); };
    const qsizetype size = sample.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            if (!TallyAscii(sample, i, &t))
                return Tally{0, 0, 0, 0, false};
            ++i;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF)
            return Tally{0, 0, 0, 0, false};
        if (i + 1 >= size)
            break; // cut by the sample's end
        const unsigned char trail = at(i + 1);
        ++t.characters;
        ++t.wide;
        if (trail >= 0x30 && trail <= 0x39) {
            if (i + 3 >= size)
                break;
            if (at(i + 2) < 0x81 || at(i + 2) == 0xFF || at(i + 3) < 0x30 || at(i + 3) > 0x39)
                return Tally{0, 0, 0, 0, false};
            ++t.unlikely;
            i += 4;
            continue;
        }
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return Tally{0, 0, 0, 0, false};
        const bool gb2312 =
            ((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7)) && trail >= 0xA1;
        t.unlikely += !gb2312;
        i += 2;
    }
    return t;
}

// Shift_JIS: JIS X 0208's symbols, kana and kanji, and half-width kana.
Tally TallyShiftJis(QByteArrayView sample)
{
    Tally t;
    const auto at = [sample](qsizetype i) { return static_cast<unsigned char>(sample[i]); };
    const qsizetype size = sample.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            if (!TallyAscii(sample, i, &t))
                return Tally{0, 0, 0, 0, false};
            ++i;
            continue;
        }
        if (lead >= 0xA1 && lead <= 0xDF) {
            ++t.characters;
            ++t.narrowKana;
            ++i;
            continue;
        }
        // JIS X 0208's rows only, as iconv's SHIFT_JIS has them.
        if (lead == 0x80 || lead == 0xA0 || (lead >= 0x85 && lead <= 0x87) || lead > 0xEA)
            return Tally{0, 0, 0, 0, false};
        if (i + 1 >= size)
            break;
        const unsigned char trail = at(i + 1);
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC)
            return Tally{0, 0, 0, 0, false};
        ++t.characters;
        ++t.wide;
        i += 2;
    }
    return t;
}

// Whether `a` has fewer unlikely characters for its length than `b`.
bool FewerUnlikely(const Tally &a, const Tally &b)
{
    return a.unlikely * b.characters < b.unlikely * a.characters;
}

// Text in GB18030 or Shift_JIS whose lines end in NUL + LF reads as UTF-16
// as well: a NUL LF pair at an even place is a UTF-16BE line end. Which
// reading is text decides: a real UTF-16 line end stands at one parity
// only, and the units of real UTF-16 text are likely ones, where the byte
// encoding's reading has rare characters or none beyond ASCII. Where both
// read as likely text (a line of a few common hanzi, say), the byte
// encoding, whose characters need its multi-byte sequences to come out
// right, is the better guess.
bool ByteTextWithNulLineEnds(QByteArrayView sample, bool bigEndian)
{
    if (!sample.contains('\0'))
        return false;
    const Tally gb = TallyGb18030(sample);
    const Tally sjis = TallyShiftJis(sample);
    if (!gb.valid && !sjis.valid)
        return false; // a NUL elsewhere, or bytes neither encoding has
    qsizetype evenNuls = 0;
    qsizetype oddNuls = 0;
    for (qsizetype i = 0; i < sample.size(); ++i) {
        if (sample[i] == '\0')
            ++(i % 2 ? oddNuls : evenNuls);
    }
    if (evenNuls > 0 && oddNuls > 0)
        return true;
    const Tally &bytes = !sjis.valid || (gb.valid && !FewerUnlikely(sjis, gb)) ? gb : sjis;
    const Tally utf16 = TallyUtf16(sample, bigEndian);
    if (FewerUnlikely(utf16, bytes))
        return false;
    return FewerUnlikely(bytes, utf16) || bytes.wide > 0;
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
    if (most(oddZeros) && few(evenZeros) && Read(sample, false).valid &&
        !ByteTextWithNulLineEnds(sample, false))
        return "UTF-16LE";
    if (most(evenZeros) && few(oddZeros) && Read(sample, true).valid &&
        !ByteTextWithNulLineEnds(sample, true))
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
    // Where both are as much text, the one of likelier units.
    const Tally littleUnits = TallyUtf16(sample, false);
    const Tally bigUnits = TallyUtf16(sample, true);
    const auto fits = [&evidence](const Reading &r, const Reading &other, const Tally &units,
                                  const Tally &otherUnits) {
        return MostlyText(r) && evidence(r, other) &&
               (!other.valid || r.textUnits > other.textUnits ||
                (r.textUnits == other.textUnits && FewerUnlikely(units, otherUnits)));
    };
    const bool le = fits(little, big, littleUnits, bigUnits);
    const bool be = fits(big, little, bigUnits, littleUnits);
    if (le == be || ByteTextWithNulLineEnds(sample, be))
        return QByteArray();
    return le ? "UTF-16LE" : "UTF-16BE";
}

QByteArray ByteEncodingOfNulLineEnds(QByteArrayView sample)
{
    if (!sample.contains('\0'))
        return QByteArray();
    const Tally gb = TallyGb18030(sample);
    Tally sjis = TallyShiftJis(sample);
    // Half-width kana are old systems' (and GBK's bytes read as Shift_JIS
    // are half of them): between the two, they count against it.
    sjis.unlikely += sjis.narrowKana;
    const auto text = [](const Tally &t) { return t.valid && t.wide > 0; };
    if (text(sjis) && (!text(gb) || FewerUnlikely(sjis, gb)))
        return "SHIFT_JIS";
    return text(gb) ? QByteArray("GB18030") : QByteArray();
}

} // namespace tolvane
