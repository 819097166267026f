// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosted/text_encoding.h"

#include "block_store/paths.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <memory>

namespace tolvane {

namespace {

bool CanDecode(const QByteArray &name)
{
    // Whether iconv accepts the name as a source, so a guess that DecodeText could not use is
    // rejected.
    iconv_t cd = ::iconv_open("UTF-16LE", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(cd);
    return true;
}

} // namespace

bool IsUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF; // range of the first continuation byte
        // Lead bytes C0, C1 and F5 to FF are rejected; E0 and F0 narrow the first continuation
        // byte to forbid overlong forms, ED leaves out the surrogate range, and F4 caps code
        // points at U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else
            return false;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n)
                return true; // cut off by the end of the sample
            const unsigned char d = p[i + k];
            if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF))
                return false;
        }
        i += extra + 1;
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
    // A byte-order mark decides before any content test.
    for (const char *name : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
        const QByteArray bom = ByteOrderMark(name);
        if (sample.startsWith(bom))
            return name;
    }
    // Valid UTF-8, pure ASCII included, is taken as UTF-8 before uchardet runs.
    if (IsUtf8(sample))
        return "UTF-8";

    std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(
        uchardet_new(), &uchardet_delete);
    if (detector && uchardet_handle_data(detector.get(), sample.data(),
                                         static_cast<size_t>(sample.size())) == 0) {
        uchardet_data_end(detector.get());
        const QByteArray guess(uchardet_get_charset(detector.get()));
        // uchardet names plain ASCII when it saw nothing else; that cannot be here
        // since the sample is not UTF-8.
        if (!guess.isEmpty() && guess != "ASCII" && CanDecode(guess))
            return guess;
    }
    // GB18030 when uchardet fails, names ASCII, or names something iconv cannot open.
    return "GB18030";
}

QByteArray DetectFileEncoding(const QString &path)
{
    QFile file;
    const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    // QFile takes over the descriptor and closes it; only when it fails to take it is it closed
    // here. A file that cannot be opened gets the fallback.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return "GB18030";
    }
    // Only the first EncodingSampleSize bytes are read.
    return DetectEncoding(file.read(EncodingSampleSize));
}

} // namespace tolvane
