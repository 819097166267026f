// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/text_encoding.h"

#include "base/error.h"
#include "base/utf8.h"
#include "text/file_io.h"
#include "text/utf16_guess.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace tolvane {

namespace {

bool CanDecode(const QByteArray &name)
{
    iconv_t cd = ::iconv_open("UTF-16LE", name.constData());
    if (cd ==
        reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr): POSIX's failure value
        return false;
    ::iconv_close(cd);
    return true;
}

// UTF-8, or text in UTF-8 with a few bytes that are not: a log that caught
// a stray Latin-1 or GBK byte is still a UTF-8 log. Bytes of another
// encoding make far more bad sequences than good ones.
bool MostlyUtf8(QByteArrayView sample)
{
    qsizetype good = 0; // characters of more than one byte
    qsizetype bad = 0;
    for (qsizetype i = 0; i < sample.size();) {
        if (static_cast<unsigned char>(sample[i]) < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = Utf8SequenceAt(sample, i);
        if (length < 0)
            break; // cut off by the end of the sample
        good += length > 0;
        bad += length == 0;
        i += std::max<qsizetype>(length, 1);
    }
    return bad == 0 || bad * 50 <= good;
}

// uchardet's names of the multi-byte encodings of Chinese, Japanese and Korean.
bool IsEastAsian(const QByteArray &name)
{
    for (const char *prefix : {"GB", "BIG5", "EUC-", "SHIFT_JIS", "ISO-2022-", "UHC", "JOHAB"})
        if (name.startsWith(prefix))
            return true;
    return false;
}

} // namespace

bool IsUtf8(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = Utf8SequenceAt(bytes, i);
        if (length < 0)
            return true; // cut off by the end of the sample
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QByteArray ByteOrderMark(const QByteArray &encoding)
{
    if (encoding == "UTF-8")
        return QByteArray("\xEF\xBB\xBF", 3);
    if (encoding == "UTF-16LE")
        return QByteArray("\xFF\xFE", 2);
    if (encoding == "UTF-16BE")
        return QByteArray("\xFE\xFF", 2);
    return QByteArray();
}

QByteArray DetectEncoding(QByteArrayView sample)
{
    for (const char *name : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
        const QByteArray bom = ByteOrderMark(name);
        if (sample.startsWith(bom))
            return name;
    }
    if (const QByteArray utf16 = Utf16ByItsZeros(sample); !utf16.isEmpty())
        return utf16;
    // Valid UTF-8 stays UTF-8; the UTF-16 of mostly ASCII text is valid
    // UTF-8 as well (a NUL is), so it is told first, by its zeros.
    if (MostlyUtf8(sample))
        return "UTF-8";
    if (const QByteArray utf16 = Utf16ByItsUnits(sample); !utf16.isEmpty())
        return utf16;

    std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(
        uchardet_new(), &uchardet_delete);
    if (detector && uchardet_handle_data(detector.get(), sample.data(),
                                         static_cast<size_t>(sample.size())) == 0) {
        uchardet_data_end(detector.get());
        QByteArray guess(uchardet_get_charset(detector.get()));
        // uchardet names plain ASCII when it saw nothing else; that cannot be here
        // since the sample is not UTF-8.
        // A short text in GB18030 or Shift_JIS is often taken for a
        // single-byte encoding; NUL line ends have told what it reads as.
        QByteArray nulLineEnds = ByteEncodingOfNulLineEnds(sample);
        if (!guess.isEmpty() && guess != "ASCII" && CanDecode(guess) &&
            (nulLineEnds.isEmpty() || IsEastAsian(guess)))
            return guess;
        if (!nulLineEnds.isEmpty())
            return nulLineEnds;
    }
    return "GB18030";
}

QByteArray DetectFileEncoding(const QString &path)
{
    const Result<QByteArray> sample = ReadFileStart(path, EncodingSampleSize);
    return sample.ok() ? DetectEncoding(sample.value()) : QByteArray("GB18030");
}

} // namespace tolvane
