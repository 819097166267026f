// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosted/text_codec.h"

#include <cstddef>

#include "hosted/text_encoding.h"

#include <QSysInfo>

#include <iconv.h>

#include <cerrno>

namespace tolvane {

namespace {

// U+FFFD, written for each malformed or cut-off character.
constexpr char16_t Replacement = 0xFFFD;

const char *HostUtf16()
{
    // iconv output in host byte order matches QString's char16_t units, so decoded text is written
    // straight into a QString's buffer.
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

bool IsUtf16(const QByteArray &encoding)
{
    return encoding.startsWith("UTF-16");
}

class Converter {
public:
    // A failed iconv_open yields (iconv_t)-1, which valid() tests; callers check valid() before
    // converting.
    Converter(const char *to, const char *from) : m_cd(::iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            ::iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Null arguments return the converter to its initial state, dropping any partial character
    // left by an earlier call.
    void reset() { ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }
    size_t convert(const char **in, size_t *inLeft, char **out, size_t *outLeft)
    {
        return ::iconv(m_cd, const_cast<char **>(in), inLeft, out, outLeft);
    }

private:
    iconv_t m_cd;
};

// How many bytes at the start of `bytes` finish a character whose first
// `pending` bytes ended the lead-in; 0 when none do.
qsizetype BytesOfCutCharacter(Converter &conv, const QByteArray &pending, const QByteArray &bytes)
{
    char16_t out[4];
    // Appends 1 to 4 bytes to the pending ones until they convert. Example in UTF-8: pending is a
    // three-byte lead and one continuation byte; k = 1 adds the last continuation byte, converts,
    // and 1 is returned. EINVAL means still incomplete; any other failure means these bytes do not
    // finish it.
    for (qsizetype k = 1; k <= 4 && k <= bytes.size(); ++k) {
        const QByteArray joined = pending + bytes.left(k);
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

// The bytes of the lead-in that open a character not finished inside it.
QByteArray PendingBytes(Converter &conv, QByteArray leadIn, const QByteArray &encoding)
{
    if (!IsUtf16(encoding)) {
        // A line feed is a character boundary in every encoding decoded here but UTF-16.
        leadIn = leadIn.mid(leadIn.lastIndexOf('\n') + 1);
    }
    // Scratch output only: the converted text is thrown away, and what matters is where conversion
    // stops.
    QByteArray scratch(leadIn.size() * 2 + 8, Qt::Uninitialized);
    const char *in = leadIn.constData();
    size_t inLeft = static_cast<size_t>(leadIn.size());
    conv.reset();
    while (inLeft > 0) {
        char *out = scratch.data();
        size_t outLeft = static_cast<size_t>(scratch.size());
        if (conv.convert(&in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            break;
        // An incomplete sequence at the lead-in's end: its bytes are the start of the cut
        // character.
        if (errno == EINVAL)
            return QByteArray(in, static_cast<qsizetype>(inLeft));
        if (errno != EILSEQ)
            break;
        // Malformed bytes are stepped over one unit at a time, so a cut character after them is
        // still found.
        const size_t unit = IsUtf16(encoding) ? 2 : 1;
        in += std::min(unit, inLeft);
        inLeft -= std::min(unit, inLeft);
        conv.reset();
    }
    return QByteArray();
}

} // namespace

QString DecodeText(const QByteArray &bytes, const QByteArray &encoding, const QByteArray &leadIn)
{
    Converter conv(HostUtf16(), encoding.constData());
    // For an encoding iconv cannot open, each byte becomes one character.
    if (!conv.valid())
        return QString::fromLatin1(bytes);

    qsizetype start = 0;
    bool cutAtStart = false;
    const QByteArray bom = ByteOrderMark(encoding);
    // A mark means the bytes start the file, so no character can be cut at their start.
    if (!bom.isEmpty() && bytes.startsWith(bom)) {
        start = bom.size();
    } else if (!leadIn.isEmpty()) {
        const QByteArray pending = PendingBytes(conv, leadIn, encoding);
        if (!pending.isEmpty()) {
            // The bytes that finish the cut character are skipped and shown as one U+FFFD.
            start = BytesOfCutCharacter(conv, pending, bytes);
            cutAtStart = start > 0;
        }
    } else if (encoding == "UTF-8") {
        // Without a lead-in UTF-8 still shows where characters begin.
        while (start < 3 && start < bytes.size() &&
               (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80)
            ++start;
        // Example: bytes 80 80 41 skip two and show U+FFFD then A; at most three continuation
        // bytes are skipped.
        cutAtStart = start > 0;
    }

    // No encoding here needs more UTF-16 units than bytes, plus one per malformed byte.
    QString text(bytes.size() - start + 2, Qt::Uninitialized);
    char16_t *const base = reinterpret_cast<char16_t *>(text.data());
    char16_t *outUnit = base;
    if (cutAtStart)
        *outUnit++ = Replacement;

    const char *in = bytes.constData() + start;
    size_t inLeft = static_cast<size_t>(bytes.size() - start);
    const size_t unit = IsUtf16(encoding) ? 2 : 1;
    conv.reset();
    while (true) {
        char *out = reinterpret_cast<char *>(outUnit);
        // Capacity left after what is already written, recomputed after each replacement.
        size_t outLeft = static_cast<size_t>(text.size() - (outUnit - base)) * sizeof(char16_t);
        const size_t rc = conv.convert(&in, &inLeft, &out, &outLeft);
        outUnit = reinterpret_cast<char16_t *>(out);
        if (rc != static_cast<size_t>(-1) || inLeft == 0)
            break;
        if (errno == EINVAL) { // cut off by the end
            *outUnit++ = Replacement;
            break;
        }
        if (errno != EILSEQ) // E2BIG cannot happen: the buffer has room for all
            break;
        *outUnit++ = Replacement;
        const size_t skip = std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
        conv.reset();
    }
    text.truncate(outUnit - base);
    return text;
}

QByteArray EncodeText(const QString &text, const QByteArray &encoding, qsizetype *firstLost)
{
    if (firstLost)
        *firstLost = -1;
    Converter conv(encoding.constData(), HostUtf16());
    // For an encoding iconv cannot open, the text is written as UTF-8 and nothing is reported
    // lost.
    if (!conv.valid())
        return text.toUtf8();
    QByteArray result;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    const char *in = reinterpret_cast<const char *>(text.utf16());
    size_t inLeft = static_cast<size_t>(text.size()) * sizeof(char16_t);
    while (inLeft > 0) {
        char *out = chunk.data();
        size_t outLeft = static_cast<size_t>(chunk.size());
        const size_t rc = conv.convert(&in, &inLeft, &out, &outLeft);
        result.append(chunk.constData(), chunk.size() - static_cast<qsizetype>(outLeft));
        if (rc != static_cast<size_t>(-1))
            break;
        // The chunk filled: its bytes were appended above, so conversion goes on into it again.
        if (errno == E2BIG)
            continue;
        // A character the encoding cannot hold, or half a surrogate pair.
        if (firstLost && *firstLost < 0)
            *firstLost =
                static_cast<qsizetype>((in - reinterpret_cast<const char *>(text.utf16())) /
                                       static_cast<std::ptrdiff_t>(sizeof(char16_t)));
        result.append('?');
        // One '?' per failing UTF-16 unit, which is then skipped.
        const size_t skip = std::min<size_t>(2, inLeft);
        in += skip;
        inLeft -= skip;
        conv.reset();
    }
    return result;
}

} // namespace tolvane
