// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/text_codec.h"

#include "base/utf8.h"
#include "text/text_encoding.h"

#include <QSysInfo>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

// Byte sequences that iconv reads as a character but writes back as other
// bytes, or not at all: two sequences for one character, as GB18030 has for a
// few characters of plane 2, Big5 for 十 and 卅, CP932 for the NEC and IBM
// rows. Decoding keeps them as raw bytes, so text saved again is the bytes read.
class OneWaySequences {
public:
    // Found by reading and writing back every sequence of the encoding once,
    // at its first use; none for UTF-8, UTF-16 and UTF-32, which always
    // write back what they read, and none for an encoding that keeps a state
    // (ISO-2022, HZ), whose characters are not the bytes alone.
    static const OneWaySequences &Of(const QByteArray &encoding)
    {
        static std::mutex mutex;
        static std::map<QByteArray, std::unique_ptr<const OneWaySequences>> found;
        const std::lock_guard<std::mutex> lock(mutex);
        std::unique_ptr<const OneWaySequences> &entry = found[encoding];
        if (!entry)
            entry = std::make_unique<const OneWaySequences>(encoding);
        return *entry;
    }

    explicit OneWaySequences(const QByteArray &encoding);

    // The bytes that start a sequence, each once.
    const std::vector<char> &firstBytes() const { return m_firstBytes; }

    // Every sequence was read, and each read alone as a character: the
    // encoding keeps no state from one character to the next.
    bool keepsNoState() const { return m_walked && !m_stateful; }

    // Whether `text` may hold a character read from one: false when it holds
    // none of their characters.
    bool MayHaveRead(QStringView text) const
    {
        return !m_sequences.empty() && std::any_of(text.begin(), text.end(), [this](QChar c) {
            return m_characters[c.unicode()];
        });
    }

    // The length of the sequence that starts at `at`; 0 when none does.
    qsizetype LengthAt(QByteArrayView bytes, qsizetype at) const
    {
        const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
        const unsigned pair = static_cast<unsigned>(byte(at)) << 8U |
                              (at + 1 < bytes.size() ? static_cast<unsigned>(byte(at + 1)) : 0U);
        if (!m_pairs[pair])
            return 0;
        for (qsizetype length = 1; length <= MaxLength && at + length <= bytes.size(); ++length)
            if (std::binary_search(m_sequences.begin(), m_sequences.end(),
                                   Key(bytes.sliced(at, length))))
                return length;
        return 0;
    }

private:
    static constexpr qsizetype MaxLength = 4;
    // Reading every sequence of a stranger encoding costs too long past this.
    static constexpr long Budget = 4'000'000;

    enum class Read { Invalid, Whole, Short };

    // The length above the bytes, the first byte highest.
    static std::uint64_t Key(QByteArrayView sequence)
    {
        std::uint64_t bytes = 0;
        for (const char byte : sequence)
            bytes = bytes << 8U | static_cast<unsigned char>(byte);
        return static_cast<std::uint64_t>(sequence.size()) << 32U | bytes;
    }

    Read Try(QByteArrayView sequence);
    void Walk(QByteArray prefix);
    void ScanGb18030FourBytes();
    void Add(QByteArrayView sequence, char16_t first);

    std::unique_ptr<Converter> m_decoder;
    std::unique_ptr<Converter> m_encoder;
    bool m_gb18030 = false;
    bool m_stateful = false;
    bool m_walked = false;
    long m_tries = 0;

    std::vector<std::uint64_t> m_sequences; // sorted
    std::vector<char> m_firstBytes;
    std::bitset<65536> m_pairs;      // the first two bytes of each; a one-byte one, with any second
    std::bitset<65536> m_characters; // the first UTF-16 unit of what each is read as
};

OneWaySequences::OneWaySequences(const QByteArray &encoding)
{
    if (encoding.startsWith("UTF-") || encoding.startsWith("UCS-"))
        return;
    m_decoder = std::make_unique<Converter>(HostUtf16(), encoding.constData());
    m_encoder = std::make_unique<Converter>(encoding.constData(), HostUtf16());
    if (!m_decoder->valid() || !m_encoder->valid())
        return;
    m_gb18030 = encoding.compare("GB18030", Qt::CaseInsensitive) == 0;
    Walk(QByteArray());
    if (m_gb18030 && !m_stateful)
        ScanGb18030FourBytes();
    m_walked = m_tries < Budget;
    if (m_stateful)
        m_sequences.clear();
    m_decoder.reset();
    m_encoder.reset();
    std::sort(m_sequences.begin(), m_sequences.end());
    for (const std::uint64_t key : m_sequences) {
        const auto length = static_cast<unsigned>(key >> 32U);
        const auto bytes = static_cast<std::uint32_t>(key);
        const unsigned first = bytes >> (8U * (length - 1)) & 0xFFU;
        if (length == 1) {
            for (unsigned second = 0; second < 256; ++second)
                m_pairs.set(first << 8U | second);
        } else {
            m_pairs.set(bytes >> (8U * (length - 2)) & 0xFFFFU);
        }
        const char byte = static_cast<char>(first);
        if (std::find(m_firstBytes.begin(), m_firstBytes.end(), byte) == m_firstBytes.end())
            m_firstBytes.push_back(byte);
    }
}

OneWaySequences::Read OneWaySequences::Try(QByteArrayView sequence)
{
    ++m_tries;
    char16_t text[16];
    const char *in = sequence.data();
    size_t inLeft = static_cast<size_t>(sequence.size());
    char *out = reinterpret_cast<char *>(text);
    size_t outLeft = sizeof text;
    m_decoder->reset();
    if (m_decoder->convert(&in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
        return errno == EINVAL ? Read::Short : Read::Invalid;
    if (out == reinterpret_cast<char *>(text)) {
        // Whole but no character: a shift of state, or a character held back
        // for what may follow (CP1258's accents).
        m_stateful = true;
        return Read::Whole;
    }
    char back[64];
    const char *from = reinterpret_cast<const char *>(text);
    size_t fromLeft = static_cast<size_t>(out - from);
    char *to = back;
    size_t toLeft = sizeof back;
    m_encoder->reset();
    const size_t rc = m_encoder->convert(&from, &fromLeft, &to, &toLeft);
    m_encoder->convert(nullptr, nullptr, &to, &toLeft); // what it held back
    if (rc == static_cast<size_t>(-1) || QByteArrayView(back, to - back) != sequence)
        Add(sequence, text[0]);
    return Read::Whole;
}

void OneWaySequences::Walk(QByteArray prefix)
{
    prefix.append('\0');
    for (int byte = 0; byte < 256 && !m_stateful && m_tries < Budget; ++byte) {
        prefix.back() = static_cast<char>(byte);
        if (Try(prefix) != Read::Short || prefix.size() == MaxLength)
            continue;
        // GB18030's four-byte space is read in bulk.
        const bool gb18030FourBytes = m_gb18030 && prefix.size() == 2 && byte >= '0' && byte <= '9';
        if (!gb18030FourBytes)
            Walk(prefix);
    }
}

// Reading a million sequences one by one takes seconds; GB18030's four-byte
// ones (first and third byte 81 to FE, second and fourth a digit) are read a
// row of 1260 at a time, and only a row that does not write back is read
// sequence by sequence.
void OneWaySequences::ScanGb18030FourBytes()
{
    constexpr int Row = 126 * 10;
    QByteArray row;
    QByteArray read; // the sequences of the row that are characters
    std::vector<char16_t> text(std::size_t{Row} * 2);
    QByteArray back(Row * 4 + 16, Qt::Uninitialized);
    for (int first = 0x81; first <= 0xFE; ++first) {
        for (int second = '0'; second <= '9'; ++second) {
            row.clear();
            for (int third = 0x81; third <= 0xFE; ++third)
                for (int fourth = '0'; fourth <= '9'; ++fourth)
                    row.append(QByteArrayView(
                        std::array<char, 4>{static_cast<char>(first), static_cast<char>(second),
                                            static_cast<char>(third), static_cast<char>(fourth)}));
            read.clear();
            const char *in = row.constData();
            size_t inLeft = static_cast<size_t>(row.size());
            char *out = reinterpret_cast<char *>(text.data());
            size_t outLeft = text.size() * sizeof(char16_t);
            m_decoder->reset();
            while (inLeft > 0) {
                const char *from = in;
                const size_t rc = m_decoder->convert(&in, &inLeft, &out, &outLeft);
                const int error = rc == static_cast<size_t>(-1) ? errno : 0;
                read.append(from, in - from);
                if (error == 0 || error == E2BIG)
                    break;
                const size_t skip = std::min<size_t>(4, inLeft); // not a character
                in += skip;
                inLeft -= skip;
                m_decoder->reset();
            }
            const char *from = reinterpret_cast<const char *>(text.data());
            size_t fromLeft = static_cast<size_t>(out - from);
            char *to = back.data();
            size_t toLeft = static_cast<size_t>(back.size());
            m_encoder->reset();
            const size_t rc = m_encoder->convert(&from, &fromLeft, &to, &toLeft);
            m_encoder->convert(nullptr, nullptr, &to, &toLeft);
            if (rc != static_cast<size_t>(-1) && inLeft == 0 &&
                QByteArrayView(back.constData(), to - back.constData()) == read)
                continue;
            for (qsizetype at = 0; at < row.size(); at += 4)
                Try(QByteArrayView(row).sliced(at, 4));
        }
    }
}

void OneWaySequences::Add(QByteArrayView sequence, char16_t first)
{
    m_sequences.push_back(Key(sequence));
    m_characters.set(first);
}

// The one-way sequences of some bytes in order, each found with memchr() for
// its first byte: few bytes start one, and a search for one byte is fast.
class OneWayFinder {
public:
    OneWayFinder(const OneWaySequences &oneWay, QByteArrayView bytes)
        : m_oneWay(oneWay), m_bytes(bytes), m_next(oneWay.firstBytes().size(), -1)
    {
    }

    struct Found {
        qsizetype at;
        qsizetype length; // 0: none before the end
    };

    // The first at or after `from`.
    Found From(qsizetype from)
    {
        const std::vector<char> &firsts = m_oneWay.firstBytes();
        for (std::size_t k = 0; k < firsts.size(); ++k)
            if (m_next[k] < from)
                m_next[k] = Search(firsts[k], from);
        for (;;) {
            const auto nearest = std::min_element(m_next.begin(), m_next.end());
            if (nearest == m_next.end() || *nearest == m_bytes.size())
                return Found{m_bytes.size(), 0};
            if (const qsizetype length = m_oneWay.LengthAt(m_bytes, *nearest); length > 0)
                return Found{*nearest, length};
            *nearest =
                Search(firsts[static_cast<std::size_t>(nearest - m_next.begin())], *nearest + 1);
        }
    }

private:
    qsizetype Search(char byte, qsizetype from) const
    {
        if (from >= m_bytes.size())
            return m_bytes.size();
        const void *hit =
            std::memchr(m_bytes.data() + from, byte, static_cast<size_t>(m_bytes.size() - from));
        return hit ? static_cast<const char *>(hit) - m_bytes.data() : m_bytes.size();
    }

    const OneWaySequences &m_oneWay;
    QByteArrayView m_bytes;
    std::vector<qsizetype> m_next; // for each first byte, where it is next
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

// Decodes with iconv, where one-way sequences are no more than other bytes.
void DecodeAll(Converter &conv, QByteArrayView bytes, const QByteArray &encoding,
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
        const int error = rc == static_cast<size_t>(-1) ? errno : 0;
        decoded.text +=
            QStringView(chunk.constData(), (out - reinterpret_cast<char *>(chunk.data())) /
                                               static_cast<std::ptrdiff_t>(sizeof(char16_t)));
        if (error == 0 || inLeft == 0)
            break;
        if (error == EINVAL) { // cut off by the end
            AddRaw(decoded, QByteArrayView(in, static_cast<qsizetype>(inLeft)));
            break;
        }
        if (error != EILSEQ) // E2BIG cannot happen: the chunk has room for all
            break;
        const size_t skip = std::min(unit, inLeft);
        AddRaw(decoded, QByteArrayView(in, static_cast<qsizetype>(skip)));
        in += skip;
        inLeft -= skip;
        conv.reset();
    }
}

// Decodes with iconv, keeping one-way sequences as raw bytes: stops before
// each that may begin a character.
void DecodeKeepingOneWay(Converter &conv, QByteArrayView bytes, const QByteArray &encoding,
                         DecodedText &decoded)
{
    // No encoding here needs more UTF-16 units than bytes.
    QString chunk(bytes.size() + 1, Qt::Uninitialized);
    const auto keep = [&](const char *end) {
        decoded.text += QStringView(chunk.constData(),
                                    (end - reinterpret_cast<const char *>(chunk.constData())) /
                                        static_cast<std::ptrdiff_t>(sizeof(char16_t)));
    };
    const size_t unit = IsUtf16(encoding) ? 2 : 1;
    OneWayFinder oneWay(OneWaySequences::Of(encoding), bytes);
    qsizetype at = 0; // where a character begins
    conv.reset();
    while (at < bytes.size()) {
        // Read up to the next one-way sequence, which is kept as raw bytes when
        // a character begins there.
        const OneWayFinder::Found next = oneWay.From(at);
        const char *in = bytes.data() + at;
        size_t inLeft = static_cast<size_t>(next.at - at);
        char *out = reinterpret_cast<char *>(chunk.data());
        size_t outLeft = static_cast<size_t>(chunk.size()) * sizeof(char16_t);
        const size_t rc = conv.convert(&in, &inLeft, &out, &outLeft);
        int error = rc == static_cast<size_t>(-1) ? errno : 0; // before keep() can change it
        keep(out);
        at = in - bytes.data();
        if (rc != static_cast<size_t>(-1)) {
            if (next.length == 0)
                break;
            AddRaw(decoded, bytes.sliced(at, next.length));
            at += next.length;
            continue;
        }
        if (error == EINVAL && next.length == 0) { // cut off by the end
            AddRaw(decoded, bytes.sliced(at));
            break;
        }
        if (error == EINVAL) {
            // A character begun before the sequence runs on into it: read that
            // character alone, with as few bytes past the sequence's first as
            // it needs.
            for (qsizetype end = next.at + 1;; ++end) {
                in = bytes.data() + at;
                inLeft = static_cast<size_t>(end - at);
                out = reinterpret_cast<char *>(chunk.data());
                outLeft = static_cast<size_t>(chunk.size()) * sizeof(char16_t);
                conv.reset();
                error = conv.convert(&in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)
                            ? errno
                            : 0;
                if (error != EINVAL || end == bytes.size())
                    break;
            }
            keep(out);
            at = in - bytes.data();
            if (error == 0)
                continue;
            if (error == EINVAL) { // cut off by the end after all
                AddRaw(decoded, bytes.sliced(at));
                break;
            }
        }
        if (error != EILSEQ) // E2BIG cannot happen: the chunk has room for all
            break;
        const qsizetype skip = std::min<qsizetype>(static_cast<qsizetype>(unit), bytes.size() - at);
        AddRaw(decoded, bytes.sliced(at, skip));
        at += skip;
        conv.reset();
    }
}

void DecodeWith(Converter &conv, QByteArrayView bytes, const QByteArray &encoding,
                DecodedText &decoded)
{
    // Read at full speed first: stopping at each place a one-way sequence's
    // bytes are found costs much in CP932, where they follow わ, and a text
    // that holds none of their characters read none of them.
    const OneWaySequences &oneWay = OneWaySequences::Of(encoding);
    const qsizetype text = decoded.text.size();
    const std::size_t raw = decoded.raw.size();
    DecodeAll(conv, bytes, encoding, decoded);
    if (oneWay.firstBytes().empty() || OneWayFinder(oneWay, bytes).From(0).length == 0 ||
        !oneWay.MayHaveRead(QStringView(decoded.text).sliced(text)))
        return;
    decoded.text.truncate(text);
    decoded.raw.resize(raw);
    DecodeKeepingOneWay(conv, bytes, encoding, decoded);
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

qsizetype CutInsideLine(QByteArrayView bytes, const QByteArray &encoding)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned>(bytes[i]) & 0xFFU; };
    if (encoding == "UTF-16LE" || encoding == "UTF-16BE") {
        const bool little = encoding == "UTF-16LE";
        // After a whole unit that is neither a CR nor the first half of a pair.
        for (qsizetype k = bytes.size() & ~qsizetype{1}; k >= 2; k -= 2) {
            const unsigned unit =
                little ? byte(k - 2) | byte(k - 1) << 8U : byte(k - 2) << 8U | byte(k - 1);
            if (unit != u'\r' && (unit < 0xD800 || unit > 0xDBFF))
                return k;
        }
        return -1;
    }
    // After an ASCII byte in UTF-8: whatever came before it is decoded alike
    // with or without what follows. Elsewhere after a byte that is a
    // character of its own, where characters are read alone.
    const bool utf8 = encoding == "UTF-8";
    if (!utf8 && (encoding.startsWith("UTF-") || encoding.startsWith("UCS-") ||
                  !OneWaySequences::Of(encoding).keepsNoState()))
        return -1;
    for (qsizetype k = bytes.size(); k >= 1; --k) {
        const unsigned before = byte(k - 1);
        if (before != '\r' &&
            (utf8 ? before < 0x80 : StandsAlone(static_cast<unsigned char>(before))))
            return k;
    }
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

qsizetype TextEncoder::Append(QStringView text, const std::vector<RawBytes> &raw, QByteArray &out)
{
    qsizetype firstLost = -1;
    qsizetype from = 0;
    const auto append = [&](qsizetype to) {
        const qsizetype lost = Append(text.sliced(from, to - from), out);
        if (lost >= 0 && firstLost < 0)
            firstLost = from + lost;
    };
    for (const RawBytes &piece : raw) {
        append(piece.at);
        out += piece.bytes;
        from = piece.at + 1;
    }
    append(text.size());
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
