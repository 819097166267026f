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

#include <QByteArray>
#include <QChar>
#include <QString>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

// The text of one block made ready for the matcher: the rest of the line it
// begins inside (its head), the block's own bytes, then what follows up to
// the end of its last line.
struct PreparedText {
    std::vector<char> raw; // the bytes as stored; the text itself for UTF-8
    QByteArray utf8;       // the text decoded, for other encodings
    ScanText scan;
    std::size_t rowBase = 0; // where a row counts from: the block's first byte, or its own text
    // The block begins with the rest of a character cut at its edge, shown
    // as one mark: `markBytes` of it at `begin` (UTF-8; 0 for the others,
    // whose cut character is decoded whole in the head).
    bool mark = false;
    std::size_t markBytes = 0;
    bool beginsInLine = false; // the block's first byte is not a line's first
    // The file's bytes `raw` holds, where the last line in them starts (or
    // where they start, cut short), and whether they were cut short before
    // the line's start or end. A block inside that line reuses them.
    std::int64_t rawStart = 0;
    std::int64_t rawEnd = 0;
    std::int64_t lastLineStart = -1;
    bool rawValid = false;
    bool headCut = false;
    bool tailCut = false;
    bool reused = false; // this block's text is the last one's long line
    // Decoded: where the own text of each block after the first in `raw`
    // starts in `utf8`, and whether a character cut at its start begins it.
    struct Own {
        std::int64_t number = 0;
        std::size_t begin = 0;
        bool mark = false;
    };
    std::vector<Own> owns;
    // What positions in `scan` count from when a scan goes on in the next block.
    const char *buffer() const
    {
        return scan.data == utf8.constData() ? utf8.constData() : raw.data();
    }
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
constexpr std::int64_t HeadPiece = 4096;
// A match that needs more of a line is read on up to this many times the
// usual reach past the block (1 GiB); further, the expression is too costly.
constexpr std::int64_t MostTailReaches = 16;
constexpr std::size_t ListedLineBytes = 300;
constexpr std::size_t ContextBefore = 24; // the hit stays within a list's narrow column

bool IsUtf8(const QByteArray &encoding)
{
    return encoding == "UTF-8";
}

// The end of `bytes`, long enough to show where a character cut after it began.
QByteArrayView AlignedTail(QByteArrayView bytes, const QByteArray &encoding)
{
    for (qsizetype want = 64;; want *= 16) {
        const QByteArrayView tail = bytes.last(std::min(want, bytes.size()));
        if (tail.size() == bytes.size() || LeadInIsEnough(tail, encoding))
            return tail;
    }
}

// A line end in the encoding: what comes before a line's first character.
QByteArray LineEndBytes(LineUnit unit)
{
    switch (unit) {
    case LineUnit::Utf16LE: return QByteArray("\n\0", 2);
    case LineUnit::Utf16BE: return QByteArray("\0\n", 2);
    case LineUnit::Byte: break;
    }
    return QByteArray("\n");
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
        if (m_hit.lineStart == t.begin && m_text.mark) {
            // Shown as one mark, however many bytes of the cut character there are.
            m_cache.column = 1;
            m_cache.at = t.begin + m_text.markBytes;
        }
    }
    if (m_hit.start > m_cache.at) {
        m_cache.column += Utf16Units(t.data, t.size, m_cache.at, m_hit.start);
        m_cache.at = m_hit.start;
    }
    return TextPosition{m_block, m_hit.line, m_cache.column};
}

std::uint64_t FoundHit::row() const
{
    return m_hit.start - m_text.rowBase;
}

std::int64_t FoundHit::length() const
{
    return Utf16Units(m_text.scan.data, m_text.scan.size, m_hit.start, m_hit.end);
}

Hit FoundHit::Make() const
{
    const ScanText &t = m_text.scan;
    std::size_t lineEnd = NextLineEnd(t.data, t.size, m_hit.start);
    // A CR before the line's LF is its line end; one at the file's end is
    // inside the line, as the view has it (what follows data read only part
    // of a line is not known: a CR there is taken as a line end's).
    if (lineEnd > m_hit.lineStart && t.data[lineEnd - 1] == '\r' &&
        (lineEnd < t.size || t.endsInLine))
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
    p.reused = false;
    p.mark = false;
    p.markBytes = 0;
    p.rowBase = 0;
    p.beginsInLine = false;
    if (m_source.whole) {
        m_scratch.Forget();
        p.rawValid = false;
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
        Result<BlockFiles> files = BlockFiles::Open(m_source.tempDir, m_source.BlockNames());
        if (!files.ok())
            return files.error();
        m_files.emplace(files.value());
    }
    const LineUnit unit = LineUnitOf(m_source.encoding);
    const bool utf8 = IsUtf8(m_source.encoding);
    // How far a line is read past the block on either side; a long line is
    // read once for all the blocks it covers.
    const std::int64_t reach = std::max<std::int64_t>(
        m_source.lineReach, 8 * static_cast<std::int64_t>(m_matcher.patternBytes()));
    const std::int64_t tailReach = std::max(reach, m_tailReach);
    // A block inside a line longer than that reuses what was read for the
    // blocks before it only while this much of the line follows it in what was read.
    const std::int64_t reuseMargin = reach / 2;

    // The end of the block before: is this one inside a line, inside a character?
    // Read as the view reads it.
    QByteArray leadIn;
    const std::optional<BlockEntry> previous =
        entry.number > 1 ? lookup(entry.number - 1) : std::nullopt;
    if (previous)
        leadIn = m_files->LeadIn(*previous, [this](QByteArrayView tail) {
            return LeadInIsEnough(tail, m_source.encoding);
        });
    p.beginsInLine = entry.number > 1 && !EndsWithLineEnd(leadIn.constData(), leadIn.size(), unit);

    // A block wholly inside the long line the bytes read last end with is
    // that line: nothing to read again.
    const std::int64_t entryEnd = entry.offset + entry.length;
    const bool inLastLine = p.rawValid && entry.number > 1 && p.lastLineStart >= p.rawStart &&
                            entry.offset > p.lastLineStart &&
                            entryEnd + (p.tailCut ? reuseMargin : 0) <= p.rawEnd;
    // The line read from its cut-short start.
    const bool lastLineCut = p.headCut && p.lastLineStart == p.rawStart;
    if (inLastLine && utf8) {
        const auto base = static_cast<std::size_t>(p.lastLineStart - p.rawStart);
        const auto begin = static_cast<std::size_t>(entry.offset - p.lastLineStart);
        p.scan = ScanText{p.raw.data() + base,
                          p.raw.size() - base,
                          begin,
                          begin + static_cast<std::size_t>(entry.length),
                          lastLineCut,
                          p.tailCut,
                          begin};
        p.rowBase = begin;
        p.markBytes = static_cast<std::size_t>(CutCharacterBytes(
            QByteArrayView(p.scan.data + begin,
                           std::min<qsizetype>(4, static_cast<qsizetype>(entry.length))),
            m_source.encoding, leadIn));
        p.mark = p.markBytes > 0;
        p.reused = true;
        return {};
    }
    if (inLastLine) {
        const auto own =
            std::find_if(p.owns.begin(), p.owns.end(),
                         [&](const PreparedText::Own &o) { return o.number == entry.number; });
        if (own != p.owns.end()) {
            const auto next = own + 1;
            const std::size_t end =
                next == p.owns.end() ? static_cast<std::size_t>(p.utf8.size()) : next->begin;
            p.scan = ScanText{p.utf8.constData(), static_cast<std::size_t>(p.utf8.size()),
                              own->begin,         end,
                              p.headCut,          p.tailCut,
                              own->begin};
            p.rowBase = own->begin;
            p.mark = own->mark;
            p.reused = true;
            return {};
        }
    }

    m_scratch.Forget(); // the buffers hold other bytes from here on
    // The head: the line the block begins inside, from its start.
    std::vector<char> head;
    bool headCut = false;
    if (p.beginsInLine) {
        if (p.rawValid && p.lastLineStart >= p.rawStart && p.lastLineStart < entry.offset &&
            entry.offset <= p.rawEnd) {
            const auto from = static_cast<std::size_t>(p.lastLineStart - p.rawStart);
            const auto to = static_cast<std::size_t>(entry.offset - p.rawStart);
            head.assign(p.raw.begin() + static_cast<std::ptrdiff_t>(from),
                        p.raw.begin() + static_cast<std::ptrdiff_t>(to));
            headCut = lastLineCut;
        } else {
            headCut = !ReadHead(entry, lookup, reach, &head);
        }
    }

    p.raw.resize(head.size() + static_cast<std::size_t>(entry.length));
    std::copy(head.begin(), head.end(), p.raw.begin());
    if (const Result<void> read = m_files->Read(entry, 0, p.raw.data() + head.size(), entry.length);
        !read) {
        p.rawValid = false;
        return read;
    }

    // What follows, up to the end of the line the block ends in (within reach).
    bool cutShort = false;
    std::vector<std::pair<std::int64_t, std::size_t>> tailBlocks; // number, where in `raw`
    if (!EndsWithLineEnd(p.raw.data() + head.size(), entry.length, unit)) {
        std::int64_t added = 0;
        bool ended = false;
        for (std::int64_t n = entry.number + 1; !ended && !cutShort; ++n) {
            const std::optional<BlockEntry> next = lookup(n);
            if (!next)
                break;
            tailBlocks.emplace_back(n, p.raw.size());
            for (std::int64_t at = 0; at < next->length && !ended;) {
                if (added >= tailReach) {
                    cutShort = true;
                    break;
                }
                const std::int64_t size =
                    std::min({ReadPiece, next->length - at, tailReach - added});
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
    const std::size_t headSize = head.size();
    p.rawStart = entry.offset - static_cast<std::int64_t>(headSize);
    p.rawEnd = p.rawStart + static_cast<std::int64_t>(p.raw.size());
    p.rawValid = true;
    p.headCut = headCut;
    p.tailCut = cutShort;
    p.owns.clear();
    {
        // The line the bytes read end with (or end inside).
        const std::int64_t unitSize = unit == LineUnit::Byte ? 1 : 2;
        const std::int64_t past = PastLastLineEnd(
            p.raw.data(),
            std::max<std::int64_t>(0, static_cast<std::int64_t>(p.raw.size()) - unitSize), unit);
        p.lastLineStart = p.rawStart + std::max<std::int64_t>(past, 0);
    }

    if (utf8) {
        static const QByteArray utf8Bom = ByteOrderMark("UTF-8");
        const bool bom =
            entry.number == 1 &&
            QByteArrayView(p.raw.data(), static_cast<qsizetype>(p.raw.size())).startsWith(utf8Bom);
        p.markBytes = static_cast<std::size_t>(CutCharacterBytes(
            QByteArrayView(p.raw.data() + headSize,
                           std::min<qsizetype>(4, static_cast<qsizetype>(entry.length))),
            m_source.encoding, leadIn));
        p.mark = p.markBytes > 0;
        p.rowBase = headSize;
        p.scan = ScanText{p.raw.data(),
                          p.raw.size(),
                          headSize + (bom ? static_cast<std::size_t>(utf8Bom.size()) : 0),
                          headSize + static_cast<std::size_t>(entry.length),
                          headCut,
                          cutShort,
                          headSize};
        return {};
    }

    // Other encodings are searched as UTF-8, decoded as the view decodes
    // them, in parts that each start where a character starts: the head with
    // the character cut at the block's start (the block before's), then each
    // block's own characters (with one cut at its end), so that a block
    // after this one inside its last line finds its own text here.
    const QByteArrayView all(p.raw.data(), static_cast<qsizetype>(p.raw.size()));
    const auto cutAt = [&](qsizetype at) -> qsizetype {
        const QByteArrayView rest = all.sliced(at);
        return rest.isEmpty() ? 0
                              : CutCharacterBytes(rest.first(std::min<qsizetype>(8, rest.size())),
                                                  m_source.encoding,
                                                  AlignedTail(all.first(at), m_source.encoding));
    };
    const QByteArrayView block = all.sliced(static_cast<qsizetype>(headSize), entry.length);
    const qsizetype cut = headSize == 0
                              ? 0
                              : CutCharacterBytes(block.first(std::min<qsizetype>(8, block.size())),
                                                  m_source.encoding, leadIn);
    const qsizetype ownStart = static_cast<qsizetype>(headSize) + cut;
    // A line's start follows a line end: no byte-order mark is read there.
    p.utf8 = headSize == 0 && cut == 0
                 ? QByteArray()
                 : DecodeText(all.first(ownStart), m_source.encoding, LineEndBytes(unit)).toUtf8();
    const auto begin = static_cast<std::size_t>(p.utf8.size());
    std::vector<std::pair<std::int64_t, qsizetype>> starts{{entry.number, ownStart}};
    std::vector<bool> marks{cut > 0};
    for (const auto &[number, at] : tailBlocks) {
        const auto where = static_cast<qsizetype>(at);
        const qsizetype blockCut = cutAt(where);
        starts.emplace_back(number, where + blockCut);
        marks.push_back(blockCut > 0);
    }
    std::size_t ownEnd = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const qsizetype from = starts[i].second;
        const qsizetype to = i + 1 < starts.size() ? starts[i + 1].second : all.size();
        if (i > 0)
            p.owns.push_back({starts[i].first, static_cast<std::size_t>(p.utf8.size()), marks[i]});
        if (to > from)
            p.utf8 += DecodeText(all.sliced(from, to - from), m_source.encoding,
                                 from > 0 ? AlignedTail(all.first(from), m_source.encoding)
                                          : QByteArrayView(leadIn))
                          .toUtf8();
        if (i == 0)
            ownEnd = static_cast<std::size_t>(p.utf8.size());
    }
    p.mark = cut > 0;
    p.rowBase = begin;
    p.scan = ScanText{p.utf8.constData(),
                      static_cast<std::size_t>(p.utf8.size()),
                      begin,
                      ownEnd,
                      headCut,
                      cutShort,
                      begin};
    return {};
}

bool BlockScanner::ReadHead(const BlockEntry &entry, const BlockLookup &lookup, std::int64_t reach,
                            std::vector<char> *head)
{
    // Back through the blocks before, a piece at a time, to the line end
    // before the block's first byte.
    const LineUnit unit = LineUnitOf(m_source.encoding);
    std::vector<std::vector<char>> pieces; // the last first
    std::int64_t total = 0;
    std::vector<char> piece;
    bool found = false;
    std::int64_t n = entry.number - 1;
    for (; n >= 1 && !found; --n) {
        const std::optional<BlockEntry> previous = lookup(n);
        if (!previous)
            return false;
        for (std::int64_t end = previous->length; end > 0 && !found;) {
            if (total >= reach)
                break;
            // Most lines are short: a small piece first, larger ones after.
            // Whole UTF-16 units: a block ends at an even offset.
            const std::int64_t want = total == 0 ? HeadPiece : ReadPiece;
            const std::int64_t size = std::min({want, end, reach - total}) & ~std::int64_t{1};
            if (size <= 0)
                break;
            piece.resize(static_cast<std::size_t>(size));
            if (!m_files || !m_files->Read(*previous, end - size, piece.data(), size))
                return false;
            std::int64_t from = PastLastLineEnd(piece.data(), size, unit);
            found = from >= 0;
            from = std::max<std::int64_t>(from, 0);
            pieces.emplace_back(piece.begin() + static_cast<std::ptrdiff_t>(from), piece.end());
            total += size - from;
            end -= size;
        }
        if (total >= reach && !found)
            break;
    }
    head->clear();
    head->reserve(static_cast<std::size_t>(total));
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        head->insert(head->end(), it->begin(), it->end());
    // The file's start is a line's start too.
    return found || (n == 0 && total < reach);
}

Result<void> BlockScanner::Start(const BlockEntry &entry, const BlockLookup &lookup,
                                 std::int64_t fromLine)
{
    if (m_tailReach != 0) // more than the usual was read for the block before
        m_text->rawValid = false;
    m_tailReach = 0;
    m_started = Started{entry, lookup, fromLine, 0};
    if (const Result<void> started = StartOnce(entry, lookup, fromLine); !started)
        return started;
    while (m_firstLineNeedsMore) {
        const Result<bool> widened = Widen();
        if (!widened.ok())
            return widened.error();
        if (!widened.value())
            break; // Next tells the expression too costly
    }
    return {};
}

Result<bool> BlockScanner::Widen()
{
    const std::int64_t usual = std::max<std::int64_t>(
        m_source.lineReach, 8 * static_cast<std::int64_t>(m_matcher.patternBytes()));
    if (!m_started || m_tailReach >= usual * MostTailReaches)
        return false;
    m_tailReach = std::max(usual, m_tailReach) * 2;
    // Read afresh: nothing of what was read, nor where its scan got to, is reused.
    m_text->rawValid = false;
    m_scan.reset();
    m_resume.reset();
    if (const Result<void> started =
            StartOnce(m_started->entry, m_started->lookup, m_started->fromLine);
        !started)
        return started.error();
    return true;
}

ScanStep BlockScanner::Next()
{
    if (m_firstLineNeedsMore)
        return ScanStep::TooComplex;
    while (true) {
        const ScanStep step = NextOnce();
        if (step == ScanStep::Found && m_started)
            ++m_started->found;
        if (step != ScanStep::NeedMore)
            return step;
        const std::int64_t given = m_started ? m_started->found : 0;
        const Result<bool> widened = Widen();
        if (!widened.ok() || !widened.value())
            return ScanStep::TooComplex;
        // The steps given before, found again.
        for (std::int64_t i = 0; i < given;) {
            const ScanStep again = NextOnce();
            if (again == ScanStep::Found)
                ++i;
            else if (again != ScanStep::NeedMore)
                return again;
            else if (const Result<bool> more = Widen(); !more.ok() || !more.value())
                return ScanStep::TooComplex;
            else
                i = 0;
        }
    }
}

Result<void> BlockScanner::StartOnce(const BlockEntry &entry, const BlockLookup &lookup,
                                     std::int64_t fromLine)
{
    m_firstLineNeedsMore = false;
    // Where the last scan of these bytes stopped: a block inside the same
    // long line goes on from there, and the line is matched once, not once
    // for every block it covers.
    // (Inverted, the scan of the block's first line told it, in Start.)
    std::optional<Resume> resume = m_resume;
    if (m_scan && m_text->rawValid && !m_matcher.invert())
        resume = Resume{static_cast<std::size_t>(m_text->scan.data - m_text->buffer()) +
                            m_scan->position(),
                        m_scan->exhausted()};
    m_resume.reset();
    m_scan.reset();
    if (const Result<void> loaded = Load(entry, lookup); !loaded)
        return loaded.error();
    const ScanText &t = m_text->scan;
    if (fromLine > 0) {
        // Lines before it are not looked at, nor is the line the block begins inside.
        std::size_t at = t.begin;
        for (std::int64_t line = 0; line < fromLine && at < t.size; ++line)
            at = NextLineEnd(t.data, t.size, at) + 1;
        at = std::min(at, t.size);
        if (!m_matcher.invert()) {
            m_scan.emplace(m_matcher, m_scratch, t, at);
            return {};
        }
        m_lastLineOpen = m_firstLineHit = m_firstLineGoesOn = false;
        m_lineAt = at;
        m_line = fromLine;
        m_whole = t;
        m_whole.acceptEnd = t.size;
        m_nextHit.reset();
        m_hitsOver = false;
        m_scan.emplace(m_matcher, m_scratch, m_whole, at);
        return {};
    }
    std::size_t from = 0;
    bool exhausted = false;
    if (m_text->reused && resume) {
        const auto base = static_cast<std::size_t>(t.data - m_text->buffer());
        // Anywhere the scan of the line got to: no hit starts between the
        // block before's and there.
        if (resume->at >= base) {
            from = resume->at - base;
            exhausted = resume->exhausted;
        }
    }
    if (!m_matcher.invert()) {
        if (exhausted) {
            // Nothing from there on: so neither here nor in the next block of the line.
            m_resume = resume;
            m_scan.emplace(m_matcher, m_scratch, t, t.size + 1);
        } else {
            m_scan.emplace(m_matcher, m_scratch, t, from);
        }
        return {};
    }
    // The line the block begins inside is the block before's; whether its
    // part here has a hit is told to the search, which decides that line.
    m_lineAt = t.begin;
    m_line = 0;
    m_lastLineOpen = m_firstLineHit = m_firstLineGoesOn = false;
    if (m_text->beginsInLine) {
        const std::size_t firstEnd = NextLineEnd(t.data, t.size, t.begin);
        m_lineAt = firstEnd + 1;
        m_line = 1;
        m_firstLineGoesOn = firstEnd >= t.acceptEnd;
        if (!exhausted) {
            HitScanner first(m_matcher, m_scratch, t, from);
            ScanHit hit;
            const ScanStep step = first.Next(&hit);
            m_firstLineNeedsMore = step == ScanStep::NeedMore;
            m_firstLineHit = step == ScanStep::Found && hit.line == 0;
            if (m_text->rawValid)
                m_resume =
                    Resume{static_cast<std::size_t>(t.data - m_text->buffer()) + first.position(),
                           first.exhausted()};
        } else {
            m_resume = resume;
        }
    }
    m_whole = t;
    m_whole.acceptEnd = t.size;
    m_nextHit.reset();
    m_hitsOver = false;
    m_scan.emplace(m_matcher, m_scratch, m_whole,
                   m_text->beginsInLine ? std::min(m_lineAt, t.size) : t.head);
    return {};
}

Result<void> BlockScanner::Load(const BlockEntry &entry, const BlockLookup &lookup)
{
    m_scan.reset();
    m_loaded = -1;
    if (const Result<void> prepared = Prepare(entry, lookup); !prepared)
        return prepared.error();
    *m_cache = ColumnCache{};
    m_block = entry.number;
    m_linesBefore = m_source.whole ? 0 : entry.linesBefore;
    m_loaded = entry.number;
    m_counted = ScanHit{m_text->scan.begin, m_text->scan.begin, 0, m_text->scan.begin};
    return {};
}

ScanStep BlockScanner::NextOnce()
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

std::size_t BlockScanner::HitEnd(std::size_t start)
{
    const ScanText &t = m_text->scan;
    Match match;
    // Its line matched from the hit's start on finds it again.
    if (m_matcher.Find(t.data, t.size, start, {t.startsInLine, t.endsInLine}, m_scratch, &match) ==
            FindOutcome::Found &&
        match.start == start)
        return match.end;
    return start; // not found again (the expression gave up): marked empty
}

void BlockScanner::CountTo(std::uint64_t row)
{
    const ScanText &t = m_text->scan;
    const std::size_t at = std::min<std::size_t>(row + m_text->rowBase, t.size);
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
    if (m_source.whole || !IsUtf8(m_source.encoding) ||
        (m_counted.line == 0 && m_text->beginsInLine))
        return std::nullopt;
    // The first line from the block's first byte: with a byte-order mark.
    const std::size_t start = m_counted.line == 0 ? m_text->rowBase : m_counted.lineStart;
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
        end = HitEnd(at);
    }
    m_hit = ScanHit{at, end, m_counted.line, m_counted.lineStart};
    return hit();
}

} // namespace tolvane
