// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/text_codec.h"

#include "base/utf8.h"
#include "text/text_encoding.h"

#include <QSysInfo>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace tolvane {

namespace {

constexpr char16_t Replacement = 0xFFFD;
// iconv_open's failure value, as POSIX gives it.
const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr)

const char *HostUtf16()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

bool IsUtf16(const QByteArray &encoding)
{
    return encoding.startsWith("UTF-16");
}

class Converter {
public:
    Converter(const char *to, const char *from) : m_cd(::iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            ::iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return m_cd != NoConverter; }
    void reset() { ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }
    size_t convert(const char **in, size_t *inLeft, char **out, size_t *outLeft)
    {
        return ::iconv(m_cd, const_cast<char **>(in), inLeft, out, outLeft);
    }

private:
    iconv_t m_cd;
};

// A byte that is a character of its own in every multi-byte encoding decoded
// here but UTF-16: never the lead or trail byte of GB18030, Big5, Shift_JIS or
// EUC (GB18030 uses the digits inside four-byte characters).
bool StandsAlone(unsigned char byte)
{
    return byte <= 0x2F || (byte >= 0x3A && byte <= 0x3F);
}

// How many bytes at the start of `bytes` finish a character whose first
// `pending` bytes ended the lead-in; 0 when none do.
qsizetype BytesOfCutCharacter(Converter &conv, QByteArrayView pending, QByteArrayView bytes)
{
    char16_t out[4];
    for (qsizetype k = 1; k <= 4 && k <= bytes.size(); ++k) {
        const QByteArray joined = pending.toByteArray() + bytes.first(k).toByteArray();
        const char *in = joined.constData();
        size_t inLeft = static_cast<size_t>(joined.size());
        char *outp = reinterpret_cast<char *>(out);
        size_t outLeft = sizeof out;
        conv.reset();
        if (conv.convert(&in, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1))
            return k;
        if (errno != EINVAL)
            return 0;
    }
    return 0;
}

// The bytes at the end of the lead-in, which starts where LeadInStart() says,
// that open a character not finished in it.
QByteArray PendingBytes(Converter &conv, QByteArrayView leadIn, const QByteArray &encoding)
{
    if (encoding == "UTF-8") // from LeadInStart(): its last lead byte, if any
        return !leadIn.isEmpty() && Utf8SequenceAt(leadIn, 0) < 0 ? leadIn.toByteArray()
                                                                  : QByteArray();
    QByteArray scratch(leadIn.size() * 2 + 8, Qt::Uninitialized);
    const char *in = leadIn.data();
    size_t inLeft = static_cast<size_t>(leadIn.size());
    const size_t unit = IsUtf16(encoding) ? 2 : 1;
    conv.reset();
    while (inLeft > 0) {
        char *out = scratch.data();
        size_t outLeft = static_cast<size_t>(scratch.size());
        if (conv.convert(&in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == EINVAL)
            return QByteArray(in, static_cast<qsizetype>(inLeft));
        if (errno != EILSEQ)
            break;
        in += std::min(unit, inLeft);
        inLeft -= std::min(unit, inLeft);
        conv.reset();
    }
    return QByteArray();
}

qsizetype CutUtf8(QByteArrayView pending, QByteArrayView bytes)
{
    for (qsizetype k = 1; k <= 3 && k <= bytes.size(); ++k) {
        const QByteArray joined = pending.toByteArray() + bytes.first(k).toByteArray();
        const qsizetype length = Utf8SequenceAt(joined, 0);
        if (length == joined.size())
            return k;
        if (length >= 0)
            return 0;
    }
    return 0;
}

struct Start {
    qsizetype skip = 0; // bytes before the text proper: a byte-order mark, or a cut character
    bool cut = false;
};

Start StartOf(QByteArrayView bytes, const QByteArray &encoding, QByteArrayView leadIn,
              Converter &conv)
{
    if (leadIn.isEmpty()) {
        const QByteArray bom = ByteOrderMark(encoding);
        if (!bom.isEmpty() && bytes.startsWith(bom))
            return Start{bom.size(), false};
        return Start{};
    }
    const qsizetype from = std::max<qsizetype>(0, LeadInStart(leadIn, encoding));
    const QByteArray pending = PendingBytes(conv, leadIn.sliced(from), encoding);
    if (pending.isEmpty())
        return Start{};
    const qsizetype cut =
        encoding == "UTF-8" ? CutUtf8(pending, bytes) : BytesOfCutCharacter(conv, pending, bytes);
    return Start{cut, cut > 0};
}

void AddRaw(DecodedText &decoded, QByteArrayView bytes)
{
    decoded.raw.push_back(RawBytes{decoded.text.size(), bytes.toByteArray()});
    decoded.text += QChar(Replacement);
}

void DecodeUtf8(QByteArrayView bytes, DecodedText &decoded)
{
    qsizetype run = 0;
    const auto flush = [&](qsizetype to) {
        // QString::fromUtf8() would drop a U+FEFF that starts the run.
        static const QByteArray bom = ByteOrderMark("UTF-8");
        while (to - run >= bom.size() && bytes.sliced(run).startsWith(bom)) {
            decoded.text += QChar(0xFEFF);
            run += bom.size();
        }
        if (to > run)
            decoded.text += QString::fromUtf8(bytes.sliced(run, to - run));
    };
    for (qsizetype i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = Utf8SequenceAt(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        flush(i);
        const qsizetype bad = length < 0 ? bytes.size() - i : 1; // cut by the end, or malformed
        AddRaw(decoded, bytes.sliced(i, bad));
        i += bad;
        run = i;
    }
    flush(bytes.size());
}

void DecodeWith(Converter &conv, QByteArrayView bytes, const QByteArray &encoding,
                DecodedText &decoded)
{
    // No encoding here needs more UTF-16 units than bytes.
    QString chunk(bytes.size() + 1, Qt::Uninitialized);
    const char *in = bytes.data();
    size_t inLeft = static_cast<size_t>(bytes.size());
    const size_t unit = IsUtf16(encoding) ? 2 : 1;
    conv.reset();
    while (inLeft > 0) {
        char *out = reinterpret_cast<char *>(chunk.data());
        size_t outLeft = static_cast<size_t>(chunk.size()) * sizeof(char16_t);
        const size_t rc = conv.convert(&in, &inLeft, &out, &outLeft);
        decoded.text +=
            QStringView(chunk.constData(), (out - reinterpret_cast<char *>(chunk.data())) /
                                               static_cast<std::ptrdiff_t>(sizeof(char16_t)));
        if (rc != static_cast<size_t>(-1) || inLeft == 0)
            break;
        if (errno == EINVAL) { // cut off by the end
            AddRaw(decoded, QByteArrayView(in, static_cast<qsizetype>(inLeft)));
            break;
        }
        if (errno != EILSEQ) // E2BIG cannot happen: the chunk has room for all
            break;
        const size_t skip = std::min(unit, inLeft);
        AddRaw(decoded, QByteArrayView(in, static_cast<qsizetype>(skip)));
        in += skip;
        inLeft -= skip;
        conv.reset();
    }
}

} // namespace

qsizetype LeadInStart(QByteArrayView tail, const QByteArray &encoding)
{
    if (IsUtf16(encoding))
        return tail.size() < 2 ? tail.size() : tail.size() - 2;
    if (encoding == "UTF-8") {
        for (qsizetype k = tail.size() - 1; k >= 0 && k >= tail.size() - 4; --k)
            if ((static_cast<unsigned char>(tail[k]) & 0xC0) != 0x80)
                return k;
        return tail.size();
    }
    for (qsizetype k = tail.size() - 1; k >= 0; --k)
        if (StandsAlone(static_cast<unsigned char>(tail[k])))
            return k + 1;
    return -1;
}

qsizetype CutCharacterBytes(QByteArrayView bytes, const QByteArray &encoding, QByteArrayView leadIn)
{
    if (leadIn.isEmpty())
        return 0;
    Converter conv(HostUtf16(), encoding.constData());
    if (!conv.valid())
        return 0;
    const Start start = StartOf(bytes, encoding, leadIn, conv);
    return start.cut ? start.skip : 0;
}

DecodedText Decode(QByteArrayView bytes, const QByteArray &encoding, QByteArrayView leadIn)
{
    DecodedText decoded;
    Converter conv(HostUtf16(), encoding.constData());
    if (!conv.valid()) {
        decoded.text = QString::fromLatin1(bytes);
        return decoded;
    }
    const Start start = StartOf(bytes, encoding, leadIn, conv);
    decoded.text.reserve(bytes.size() - start.skip + 1);
    if (start.cut)
        AddRaw(decoded, bytes.first(start.skip));
    const QByteArrayView rest = bytes.sliced(start.skip);
    if (encoding == "UTF-8")
        DecodeUtf8(rest, decoded);
    else
        DecodeWith(conv, rest, encoding, decoded);
    return decoded;
}

QString DecodeText(QByteArrayView bytes, const QByteArray &encoding, QByteArrayView leadIn)
{
    return Decode(bytes, encoding, leadIn).text;
}

TextEncoder::TextEncoder(const QByteArray &encoding)
    : m_cd(::iconv_open(encoding.constData(), HostUtf16()))
{
}

TextEncoder::~TextEncoder()
{
    if (m_cd != NoConverter)
        ::iconv_close(static_cast<iconv_t>(m_cd));
}

qsizetype TextEncoder::Append(QStringView text, QByteArray &out)
{
    if (m_cd == NoConverter) {
        out += text.toUtf8();
        return -1;
    }
    const auto cd = static_cast<iconv_t>(m_cd);
    qsizetype firstLost = -1;
    const char *const begin = reinterpret_cast<const char *>(text.utf16());
    const char *in = begin;
    size_t inLeft = static_cast<size_t>(text.size()) * sizeof(char16_t);
    // Four bytes a unit hold any encoding here; grown when one needs more.
    qsizetype room = std::max<qsizetype>(64, text.size() * 4);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        const qsizetype old = out.size();
        out.resize(old + room);
        char *o = out.data() + old;
        size_t outLeft = static_cast<size_t>(room);
        const size_t rc = ::iconv(cd, const_cast<char **>(&in), &inLeft, &o, &outLeft);
        out.truncate(out.size() - static_cast<qsizetype>(outLeft));
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            room *= 2;
            continue;
        }
        // A character the encoding cannot hold, or half a surrogate pair.
        if (firstLost < 0)
            firstLost = (in - begin) / static_cast<std::ptrdiff_t>(sizeof(char16_t));
        out += '?';
        const size_t skip = std::min<size_t>(2, inLeft);
        in += skip;
        inLeft -= skip;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return firstLost;
}

QByteArray EncodeText(const QString &text, const QByteArray &encoding, qsizetype *firstLost)
{
    QByteArray result;
    TextEncoder encoder(encoding);
    const qsizetype lost = encoder.Append(text, result);
    if (firstLost)
        *firstLost = lost;
    return result;
}

} // namespace tolvane
