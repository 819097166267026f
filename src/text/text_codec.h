// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace tolvane {

// Bytes of the file that its encoding cannot read as a character. Each stands
// in the text as one U+FFFD: one per malformed unit (a byte; two bytes in
// UTF-16), and one for all the bytes of a character cut at either end.
struct RawBytes {
    qsizetype at = 0; // the index of its U+FFFD in the text
    QByteArray bytes;
};

// Bytes read as text: every character as it is (line ends, CR and separators
// included), and what could not be read, with its bytes, so that encoding the
// text again with `raw` put back gives the very bytes decoded. A character
// the encoding writes back as other bytes (Big5 A2CC and A451 are both 十)
// is kept as raw bytes too.
struct DecodedText {
    QString text;
    std::vector<RawBytes> raw;
};

// Decodes `bytes` from `encoding` (an iconv name). A byte-order mark is
// dropped when `bytes` start the file (no `leadIn`).
//
// `leadIn` is the end of the bytes that came just before `bytes` in the same
// file (the previous block): where a character cut by the edge began. It must
// begin where a character begins; LeadInStart() finds such a place.
DecodedText Decode(QByteArrayView bytes, const QByteArray &encoding, QByteArrayView leadIn = {});

// Decode(...).text.
QString DecodeText(QByteArrayView bytes, const QByteArray &encoding, QByteArrayView leadIn = {});

// How many bytes at the start of `bytes` finish a character that `leadIn`
// began (shown together as one U+FFFD); 0 when none.
qsizetype CutCharacterBytes(QByteArrayView bytes, const QByteArray &encoding,
                            QByteArrayView leadIn);

// Where in `tail`, the end of the bytes before a block, a character surely
// begins, so that decoding from there reads the block's first bytes as the
// whole file would; -1 when `tail` holds no such place.
qsizetype LeadInStart(QByteArrayView tail, const QByteArray &encoding);

// Whether `tail` holds such a place (or the encoding needs none).
inline bool LeadInIsEnough(QByteArrayView tail, const QByteArray &encoding)
{
    return LeadInStart(tail, encoding) >= 0;
}

// Where `bytes`, which begin where a character begins, may be cut inside a
// line: decoding the part before the cut, and then the part after it with
// the part before as its lead-in, reads the same text as decoding them whole
// (no character, no CR LF and no malformed sequence is cut in two). The last
// such place, 0 < place <= bytes.size(); -1 when there is none, as always in
// an encoding that keeps a state from one character to the next (ISO-2022,
// HZ), where only a line end is such a place.
qsizetype CutInsideLine(QByteArrayView bytes, const QByteArray &encoding);

// Encodes text in one encoding, piece after piece.
class TextEncoder {
public:
    explicit TextEncoder(const QByteArray &encoding);
    ~TextEncoder();
    TextEncoder(const TextEncoder &) = delete;
    TextEncoder &operator=(const TextEncoder &) = delete;

    // Appends `text` to `out`; characters the encoding cannot hold become '?',
    // and the index in `text` of the first of them is returned (-1: none).
    qsizetype Append(QStringView text, QByteArray &out);

    // The same, with the bytes of each of `raw` written in place of its U+FFFD
    // in `text`: decoded text written back as the bytes it was read from.
    qsizetype Append(QStringView text, const std::vector<RawBytes> &raw, QByteArray &out);

private:
    void *m_cd;
};

// Encodes `text` in `encoding`; characters it cannot hold become '?', and
// `firstLost`, when given, is set to the index of the first of them (-1: none).
QByteArray EncodeText(const QString &text, const QByteArray &encoding,
                      qsizetype *firstLost = nullptr);

} // namespace tolvane
