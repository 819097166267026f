// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/block_search.h"

#include "base/error.h"
#include "block_store/block_index.h"
#include "block_store/block_reader.h"
#include "search/hit.h"
#include "search/matcher.h"
#include "search/text_scan.h"
#include "text/line_ends.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

// The text of one block made ready for the matcher: the block's own bytes,
// then what follows up to the end of its last line.
struct PreparedText {
    std::vector<char> raw; // the bytes as stored; the text itself for UTF-8
    QByteArray utf8;       // the text decoded, for other encodings
    ScanText scan;
    std::size_t cutBytes = 0; // UTF-8 that starts inside a character: one mark on view
};

// Columns are counted on from the hit before on the same line, so that many
// hits on one long line cost no more than the line.
struct ColumnCache {
    std::size_t lineStart = SIZE_MAX;
    std::size_t at = 0;
    std::int64_t column = 0;
};

namespace {

constexpr std::int64_t ReadPiece = std::int64_t{64} * 1024;
constexpr std::size_t ListedLineBytes = 300;
constexpr std::size_t ContextBefore = 24; // the hit stays within a list's narrow column

bool IsUtf8(const QByteArray &encoding)
{
    return encoding == "UTF-8";
}

// UTF-8 bytes of the first `units` UTF-16 units of `text`.
std::size_t Utf8Bytes(QStringView text)
{
    std::size_t bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                 QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

TextPosition FoundHit::position() const
{
    const ScanText &t = m_text.scan;
    if (m_cache.lineStart != m_hit.lineStart || m_cache.at > m_hit.start) {
        m_cache.lineStart = m_hit.lineStart;
        m_cache.at = m_hit.lineStart;
        m_cache.column = 0;
        if (m_hit.lineStart == 0 && m_text.cutBytes > 0) {
            // Shown as one mark, however many bytes of the cut character there are.
            m_cache.column = 1;
            m_cache.at = m_text.cutBytes;
        }
    }
    if (m_hit.start > m_cache.at) {
        m_cache.column += Utf16Units(t.data, t.size, m_cache.at, m_hit.start);
        m_cache.at = m_hit.start;
    }
    return TextPosition{m_block, m_hit.line, m_cache.column};
}

std::int64_t FoundHit::length() const
{
    return Utf16Units(m_text.scan.data, m_text.scan.size, m_hit.start, m_hit.end);
}

Hit FoundHit::Make() const
{
    const ScanText &t = m_text.scan;
    std::size_t lineEnd = NextLineEnd(t.data, t.size, m_hit.start);
    if (lineEnd > m_hit.lineStart && t.data[lineEnd - 1] == '\r')
        --lineEnd;
    std::size_t from = m_hit.lineStart;
    std::size_t to = lineEnd;
    if (to - from > ListedLineBytes) {
        from = std::max(from, m_hit.start > ContextBefore ? m_hit.start - ContextBefore : 0);
        to = std::min(to, from + ListedLineBytes);
        while (from > m_hit.lineStart && from < t.size && IsContinuation(t.data[from]))
            --from;
        while (to < lineEnd && IsContinuation(t.data[to]))
            ++to;
    }
    QString text = QString::fromUtf8(t.data + from, static_cast<qsizetype>(to - from));
    if (from > m_hit.lineStart)
        text.prepend(QChar(0x2026));
    if (to < lineEnd)
        text.append(QChar(0x2026));
    return Hit{position(), length(), fileLine(), text};
}

BlockScanner::BlockScanner(const SearchSource &source, const Matcher &matcher,
                           const std::atomic<bool> *stop)
    : m_source(source), m_matcher(matcher), m_scratch(matcher),
      m_text(std::make_unique<PreparedText>()), m_cache(std::make_unique<ColumnCache>())
{
    m_scratch.setStop(stop);
}

BlockScanner::~BlockScanner() = default;

Result<void> BlockScanner::Prepare(const BlockEntry &entry, const BlockLookup &lookup)
{
    PreparedText &p = *m_text;
    p.cutBytes = 0;
    if (m_source.whole) {
        // The file's own bytes, as a block's are read: the view shows some
        // of them otherwise (a CR before a line end is not on view).
        const QByteArray &bytes = m_source.wholeText;
        if (IsUtf8(m_source.encoding)) {
            static const QByteArray utf8Bom = ByteOrderMark("UTF-8");
            const std::size_t begin =
                bytes.startsWith(utf8Bom) ? static_cast<std::size_t>(utf8Bom.size()) : 0;
            const auto size = static_cast<std::size_t>(bytes.size());
            p.scan = ScanText{bytes.constData(), size, begin, size, false, false};
            return {};
        }
        p.utf8 = DecodeText(bytes, m_source.encoding).toUtf8();
        const auto size = static_cast<std::size_t>(p.utf8.size());
        p.scan = ScanText{p.utf8.constData(), size, 0, size, false, false};
        return {};
    }
    if (!m_files) {
        Result<BlockFiles> files = BlockFiles::Open(m_source.tempDir, m_source.source);
        if (!files.ok())
            return files.error();
        m_files.emplace(files.value());
    }
    const LineUnit unit = LineUnitOf(m_source.encoding);

    // The end of the block before: is this one inside a line, inside a character?
    // Read as the view reads it.
    QByteArray leadIn;
    const std::optional<BlockEntry> previous =
        entry.number > 1 ? lookup(entry.number - 1) : std::nullopt;
    if (previous)
        leadIn = m_files->LeadIn(*previous, [this](QByteArrayView tail) {
            return LeadInIsEnough(tail, m_source.encoding);
        });

    p.raw.resize(static_cast<std::size_t>(entry.length));
    if (const Result<void> read = m_files->Read(entry, 0, p.raw.data(), entry.length); !read)
        return read;

    // What follows, up to the end of the line the block ends in (within reason).
    const std::int64_t reach =
        std::max<std::int64_t>(1 << 20, 8 * static_cast<std::int64_t>(m_matcher.patternBytes()));
    bool cutShort = false;
    if (!EndsWithLineEnd(p.raw.data(), entry.length, unit)) {
        std::int64_t added = 0;
        bool ended = false;
        for (std::int64_t n = entry.number + 1; !ended && !cutShort; ++n) {
            const std::optional<BlockEntry> next = lookup(n);
            if (!next)
                break;
            for (std::int64_t at = 0; at < next->length && !ended;) {
                if (added >= reach) {
                    cutShort = true;
                    break;
                }
                const std::int64_t size = std::min({ReadPiece, next->length - at, reach - added});
                const std::size_t old = p.raw.size();
                p.raw.resize(old + static_cast<std::size_t>(size));
                if (!m_files->Read(*next, at, p.raw.data() + old, size)) {
                    p.raw.resize(old);
                    cutShort = true;
                    break;
                }
                const std::int64_t past =
                    PastLineEnd(p.raw.data() + old, size, next->offset + at, unit);
                if (past >= 0) {
                    p.raw.resize(old + static_cast<std::size_t>(past));
                    ended = true;
                }
                added += past >= 0 ? past : size;
                at += size;
            }
        }
    }

    const bool startsInLine =
        entry.number > 1 && !EndsWithLineEnd(leadIn.constData(), leadIn.size(), unit);
    if (IsUtf8(m_source.encoding)) {
        static const QByteArray utf8Bom = ByteOrderMark("UTF-8");
        const bool bom =
            entry.number == 1 &&
            QByteArrayView(p.raw.data(), static_cast<qsizetype>(p.raw.size())).startsWith(utf8Bom);
        p.cutBytes = static_cast<std::size_t>(CutCharacterBytes(
            QByteArrayView(p.raw.data(),
                           std::min<qsizetype>(4, static_cast<qsizetype>(p.raw.size()))),
            m_source.encoding, leadIn));
        p.scan = ScanText{p.raw.data(),
                          p.raw.size(),
                          bom ? static_cast<std::size_t>(utf8Bom.size()) : 0,
                          static_cast<std::size_t>(entry.length),
                          startsInLine,
                          cutShort};
        if (startsInLine && previous)
            m_from = Overhang(*previous);
        return {};
    }

    // Other encodings are searched as UTF-8, decoded as the view decodes them.
    const QByteArray all =
        QByteArray::fromRawData(p.raw.data(), static_cast<qsizetype>(p.raw.size()));
    const QString decoded = DecodeText(all, m_source.encoding, leadIn);
    qsizetype own = decoded.size(); // units that start inside this block
    if (static_cast<std::int64_t>(p.raw.size()) > entry.length) {
        const QString alone =
            DecodeText(all.first(static_cast<qsizetype>(entry.length)), m_source.encoding, leadIn);
        own = 0;
        while (own < alone.size() && own < decoded.size() && alone[own] == decoded[own])
            ++own;
        // A character cut at the end starts here: it is this block's.
        if (own < alone.size() && own < decoded.size())
            own += decoded[own].isHighSurrogate() ? 2 : 1;
    }
    p.utf8 = decoded.toUtf8();
    p.scan = ScanText{p.utf8.constData(),
                      static_cast<std::size_t>(p.utf8.size()),
                      0,
                      Utf8Bytes(QStringView(decoded).first(std::min(own, decoded.size()))),
                      startsInLine,
                      cutShort};
    if (startsInLine && previous)
        m_from = Overhang(*previous);
    return {};
}

std::size_t BlockScanner::Overhang(const BlockEntry &previous)
{
    // Hits are found from the start of a line on, none overlapping another:
    // so the block's own line begins with the hits of its part in the block
    // before, read back as far as the line start (within reason).
    const LineUnit unit = LineUnitOf(m_source.encoding);
    std::vector<char> tail;
    std::int64_t back = 0;
    std::int64_t lineStart = -1;
    for (const std::int64_t want :
         {std::int64_t{4096},
          std::max<std::int64_t>(std::int64_t{64} * 1024,
                                 8 * static_cast<std::int64_t>(m_matcher.patternBytes()))}) {
        // Whole UTF-16 units: a block ends at an even offset.
        back = std::min(previous.length, want & ~std::int64_t{1});
        tail.resize(static_cast<std::size_t>(back));
        // Called from Start(), once the block files are open.
        if (!m_files || !m_files->Read(previous, previous.length - back, tail.data(), back))
            return 0;
        lineStart = PastLastLineEnd(tail.data(), back, unit);
        if (lineStart >= 0 || back == previous.length)
            break;
    }
    const std::int64_t from = std::max<std::int64_t>(lineStart, 0);
    const bool lineCut = lineStart < 0 && (back < previous.length || previous.offset > 0);
    // The hits of the line as far as this block's first line end: where the
    // last that starts before this block ends.
    const auto lastEnd = [&](const std::vector<char> &joined, std::size_t edge, bool endsInLine) {
        const ScanText line{joined.data(), joined.size(), 0, edge, lineCut, endsInLine};
        HitScanner scanner(m_matcher, m_scratch, line, 0);
        ScanHit hit;
        std::size_t end = edge;
        while (scanner.Next(&hit) == ScanStep::Found)
            end = std::max(end, hit.end);
        return end;
    };
    const ScanText &own = m_text->scan;
    if (IsUtf8(m_source.encoding)) {
        std::vector<char> joined(tail.begin() + static_cast<std::ptrdiff_t>(from), tail.end());
        const std::size_t edge = joined.size();
        const auto *ownEnd = static_cast<const char *>(std::memchr(own.data, '\n', own.size));
        joined.insert(joined.end(), own.data, ownEnd ? ownEnd + 1 : own.data + own.size);
        return lastEnd(joined, edge, !ownEnd && own.endsInLine) - edge;
    }

    // Other encodings are searched as UTF-8, decoded from the line's start,
    // with a character cut at the edge read whole: it is the block before's.
    const QByteArrayView before(tail.data(), static_cast<qsizetype>(tail.size()));
    const QByteArrayView raw(m_text->raw.data(), static_cast<qsizetype>(m_text->raw.size()));
    const qsizetype cut =
        CutCharacterBytes(raw.first(std::min<qsizetype>(raw.size(), 8)), m_source.encoding, before);
    const std::int64_t past = PastLineEnd(raw.data(), raw.size(), 0, unit);
    QByteArray lineBytes = before.sliced(from).toByteArray();
    lineBytes += raw.first(past < 0 ? raw.size() : static_cast<qsizetype>(past));
    const QByteArrayView leadIn = before.first(from);
    const QString toOwn = DecodeText(QByteArrayView(lineBytes).first(before.size() - from + cut),
                                     m_source.encoding, leadIn);
    const QString whole = DecodeText(lineBytes, m_source.encoding, leadIn);
    const QByteArray text = whole.toUtf8();
    // Hits that start before this block's whole characters are the block before's.
    const std::size_t ownStart = Utf8Bytes(QStringView(whole).first(toOwn.size()));
    const std::size_t end =
        lastEnd(std::vector<char>(text.begin(), text.end()), ownStart, past < 0 && own.endsInLine);
    if (end <= ownStart)
        return 0;
    // On view, and in the block's text, the cut character's bytes here are one mark.
    const std::size_t mark =
        cut == 0 ? 0 : Utf8Bytes(DecodeText(raw.first(cut), m_source.encoding, before));
    return mark + (end - ownStart);
}

Result<void> BlockScanner::Start(const BlockEntry &entry, const BlockLookup &lookup)
{
    m_scan.reset();
    if (const Result<void> loaded = Load(entry, lookup); !loaded)
        return loaded.error();
    if (!m_matcher.invert()) {
        m_scan.emplace(m_matcher, m_scratch, m_text->scan, m_from);
        return {};
    }
    // The line the block begins inside is the block before's; whether its
    // part here has a hit is told to the search, which decides that line.
    const ScanText &t = m_text->scan;
    m_lineAt = t.begin;
    m_line = 0;
    m_lastLineOpen = m_firstLineHit = m_firstLineGoesOn = false;
    if (t.startsInLine) {
        const std::size_t firstEnd = NextLineEnd(t.data, t.size, t.begin);
        m_lineAt = firstEnd + 1;
        m_line = 1;
        m_firstLineGoesOn = firstEnd >= t.acceptEnd;
        HitScanner first(m_matcher, m_scratch, t, t.begin);
        ScanHit hit;
        m_firstLineHit = first.Next(&hit) == ScanStep::Found && hit.line == 0;
    }
    m_whole = t;
    m_whole.acceptEnd = t.size;
    m_nextHit.reset();
    m_hitsOver = false;
    m_scan.emplace(m_matcher, m_scratch, m_whole, std::min(m_lineAt, t.size));
    return {};
}

Result<void> BlockScanner::Load(const BlockEntry &entry, const BlockLookup &lookup)
{
    m_scan.reset();
    m_loaded = -1;
    m_from = 0;
    if (const Result<void> prepared = Prepare(entry, lookup); !prepared)
        return prepared.error();
    *m_cache = ColumnCache{};
    m_block = entry.number;
    m_linesBefore = m_source.whole ? 0 : entry.linesBefore;
    m_loaded = entry.number;
    m_counted = ScanHit{m_text->scan.begin, m_text->scan.begin, 0, m_text->scan.begin};
    return {};
}

ScanStep BlockScanner::Next()
{
    if (!m_scan)
        return ScanStep::Finished;
    return m_matcher.invert() ? NextLine(*m_scan) : m_scan->Next(&m_hit);
}

ScanStep BlockScanner::NextLine(HitScanner &scan)
{
    const ScanText &t = m_text->scan;
    while (m_lineAt < t.acceptEnd) {
        // The first hit on this line or after it.
        while (!m_hitsOver && m_nextHit.value_or(ScanHit{0, 0, -1, 0}).line < m_line) {
            ScanHit hit;
            const ScanStep step = scan.Next(&hit);
            if (step == ScanStep::Found)
                m_nextHit = hit;
            else if (step == ScanStep::Finished)
                m_hitsOver = true;
            else
                return step;
        }
        const std::size_t lineEnd = NextLineEnd(t.data, t.size, m_lineAt);
        const bool hasHit = !m_hitsOver && m_nextHit.value_or(ScanHit{0, 0, -1, 0}).line == m_line;
        std::size_t shownEnd = lineEnd;
        if (shownEnd > m_lineAt && t.data[shownEnd - 1] == '\r' && lineEnd < t.size)
            --shownEnd;
        m_hit = ScanHit{m_lineAt, shownEnd, m_line, m_lineAt};
        m_lineAt = lineEnd + 1;
        ++m_line;
        if (!hasHit) {
            m_lastLineOpen = lineEnd == t.size && t.endsInLine;
            return ScanStep::Found;
        }
    }
    return ScanStep::Finished;
}

std::size_t BlockScanner::HitEnd(std::size_t start, std::size_t lineStart)
{
    const ScanText &t = m_text->scan;
    const SubjectEdges edges{t.startsInLine, t.endsInLine};
    const std::size_t lineEnd = NextLineEnd(t.data, t.size, start);
    Match match;
    // As the scan found it: over the text, or over its line alone when the
    // first try reached past the line end.
    if (m_matcher.Find(t.data, t.size, start, edges, m_scratch, &match) == FindOutcome::Found &&
        match.start == start && match.end <= lineEnd)
        return match.end;
    const SubjectEdges lineEdges{lineStart == 0 && t.startsInLine,
                                 lineEnd == t.size && t.endsInLine};
    if (m_matcher.Find(t.data + lineStart, lineEnd - lineStart, start - lineStart, lineEdges,
                       m_scratch, &match) == FindOutcome::Found &&
        match.start + lineStart == start)
        return lineStart + match.end;
    return start; // not found again (the expression gave up): marked empty
}

void BlockScanner::CountTo(std::uint64_t row)
{
    const ScanText &t = m_text->scan;
    const std::size_t at = std::min<std::size_t>(row, t.size);
    if (at < m_counted.start)
        m_counted = ScanHit{t.begin, t.begin, 0, t.begin};
    // The lines between the row asked before and this one.
    const std::size_t from = std::max(m_counted.start, t.begin);
    if (at > from) {
        const auto *last = static_cast<const char *>(::memrchr(t.data + from, '\n', at - from));
        if (last) {
            m_counted.line += CountLineEnds(t.data + from, at - from, 0, LineUnit::Byte);
            m_counted.lineStart = static_cast<std::size_t>(last - t.data) + 1;
        }
    }
    m_counted.start = at;
}

std::int64_t BlockScanner::FileLineOf(std::uint64_t row)
{
    CountTo(row);
    return m_linesBefore + m_counted.line + 1;
}

std::optional<QByteArrayView> BlockScanner::LineBytesOf(std::uint64_t row, bool *ended)
{
    CountTo(row);
    const ScanText &t = m_text->scan;
    // Begun in the block before, or decoded from another encoding: not here.
    if (m_source.whole || !IsUtf8(m_source.encoding) || (m_counted.line == 0 && t.startsInLine))
        return std::nullopt;
    const std::size_t start = m_counted.line == 0 ? 0 : m_counted.lineStart; // with a mark
    const std::size_t end = NextLineEnd(t.data, t.size, m_counted.start);
    *ended = end < t.size;
    if (!*ended && t.endsInLine)
        return std::nullopt; // it goes on past what was read
    return QByteArrayView(t.data + start, static_cast<qsizetype>(end + (*ended ? 1 : 0) - start));
}

FoundHit BlockScanner::RowAt(std::uint64_t row)
{
    CountTo(row);
    const ScanText &t = m_text->scan;
    const std::size_t at = m_counted.start;
    std::size_t end = 0;
    if (m_matcher.invert()) {
        const std::size_t lineEnd = NextLineEnd(t.data, t.size, at);
        end =
            lineEnd > at && lineEnd < t.size && t.data[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
    } else {
        end = HitEnd(at, m_counted.lineStart);
    }
    m_hit = ScanHit{at, end, m_counted.line, m_counted.lineStart};
    return hit();
}

} // namespace tolvane
