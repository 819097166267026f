// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding detection and block decoding on arbitrary bytes.
#include "hosted/text_codec.h"
#include "hosted/text_encoding.h"

#include <cstddef>
#include <cstdint>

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
    const QString text = DecodeText(rest.mid(cut), encoding, rest.left(cut));
    DecodeText(rest, encoding);
    const QByteArray again = EncodeText(text, encoding);
    DecodeText(again, encoding);
    return 0;
}
