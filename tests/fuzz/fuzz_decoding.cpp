// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding detection and block decoding on arbitrary bytes; what is decoded
// is written back byte for byte.
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const char *const encodings[] = {"UTF-8",     "GB18030", "UTF-16LE", "UTF-16BE",
                                            "SHIFT_JIS", "CP1252",  "BIG5"};
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QByteArray detected = DetectEncoding(bytes);
    IsUtf8(bytes);
    if (size < 2)
        return 0;
    // First byte: the encoding; second: where the lead-in ends.
    const QByteArray encoding = data[0] % 8 == 7 ? detected : QByteArray(encodings[data[0] % 7]);
    const QByteArray rest = bytes.mid(2);
    const qsizetype cut = rest.isEmpty() ? 0 : data[1] % (rest.size() + 1);
    const DecodedText decoded = Decode(rest.mid(cut), encoding, rest.left(cut));
    DecodeText(rest, encoding);
    const QByteArray again = EncodeText(decoded.text, encoding);
    DecodeText(again, encoding);

    // The text written back, with the bytes it could not read put back as
    // they were, is the very bytes read: what a save of an edited view does.
    static const QByteArray exact[] = {"UTF-8", "GB18030", "UTF-16LE", "UTF-16BE"};
    if (std::find(std::begin(exact), std::end(exact), encoding) == std::end(exact))
        return 0;
    QByteArray out;
    TextEncoder encoder(encoding);
    qsizetype from = 0;
    for (const RawBytes &raw : decoded.raw) {
        if (raw.at < from || decoded.text[raw.at] != QChar(0xFFFD))
            __builtin_trap();
        if (encoder.Append(QStringView(decoded.text).sliced(from, raw.at - from), out) >= 0)
            __builtin_trap();
        out += raw.bytes;
        from = raw.at + 1;
    }
    if (encoder.Append(QStringView(decoded.text).sliced(from), out) >= 0)
        __builtin_trap();
    // A byte-order mark that starts the file is not text (the view keeps it apart).
    QByteArray read = rest.mid(cut);
    if (cut == 0 && read.startsWith(ByteOrderMark(encoding)))
        read.remove(0, ByteOrderMark(encoding).size());
    if (out != read)
        __builtin_trap();
    return 0;
}
