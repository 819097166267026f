// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/text_scan.h"

#include "base/utf8.h"
#include "search/matcher.h"
#include "text/line_ends.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace tolvane {

namespace {

// The place after the character at `at` (a byte that is not UTF-8 is one);
// never past the start of the next line, whatever bytes begin it.
std::size_t NextCharacter(const ScanText &text, std::size_t at)
{
    if (at >= text.size)
        return at + 1;
    const qsizetype length = Utf8SequenceAt(
        QByteArrayView(text.data, static_cast<qsizetype>(text.size)), static_cast<qsizetype>(at));
    return at + static_cast<std::size_t>(std::max<qsizetype>(length, 1));
}

// A hit starting at `at` is not the text's: it starts in what follows. An
// empty hit at the very end is the last line's, if that line has no line end.
bool Beyond(const ScanText &text, std::size_t at)
{
    if (at < text.acceptEnd)
        return false;
    return at != text.size || text.acceptEnd != text.size || text.size == text.begin ||
           text.data[text.size - 1] == '\n';
}

} // namespace

HitScanner::HitScanner(const Matcher &matcher, MatchScratch &scratch, const ScanText &text,
                       std::size_t from)
    : m_matcher(matcher), m_scratch(scratch), m_text(text), m_pos(from), m_counted(text.begin),
      m_lineStart(text.begin)
{
}

void HitScanner::CountTo(std::size_t at)
{
    if (at <= m_counted)
        return;
    // Most gaps between hits hold no line end or one: two quick looks, no count.
    const char *from = m_text.data + m_counted;
    const std::size_t size = at - m_counted;
    m_counted = at;
    const auto *last = static_cast<const char *>(::memrchr(from, '\n', size));
    if (!last)
        return;
    m_lineStart = static_cast<std::size_t>(last - m_text.data) + 1;
    const auto *first = static_cast<const char *>(std::memchr(from, '\n', size));
    m_line += 1 + (first == last ? 0
                                 : CountLineEnds(first + 1, static_cast<std::size_t>(last - first),
                                                 0, LineUnit::Byte));
}

ScanStep HitScanner::Next(ScanHit *hit)
{
    const ScanText &text = m_text;
    const SubjectEdges edges{text.startsInLine, text.endsInLine};
    while (m_pos <= text.size) {
        if (m_scratch.stopped())
            return ScanStep::Stopped;
        Match match;
        const FindOutcome outcome =
            m_matcher.Find(text.data, text.size, m_pos, edges, m_scratch, &match);
        if (outcome == FindOutcome::TooComplex)
            return ScanStep::TooComplex;
        if (outcome == FindOutcome::Stopped)
            return ScanStep::Stopped;
        if (outcome == FindOutcome::None) {
            m_exhausted = true;
            return ScanStep::Finished;
        }
        if (outcome == FindOutcome::Partial) {
            if (Beyond(text, match.start)) {
                m_pos = match.start;
                return ScanStep::Finished;
            }
            return ScanStep::NeedMore;
        }
        if (Beyond(text, match.start)) {
            m_pos = match.start; // no hit before it: a scan of what follows goes on from there
            return ScanStep::Finished;
        }
        if (match.start < text.head) { // the text before's: it only moves the scan on
            m_pos = match.end > match.start ? match.end : NextCharacter(text, match.start);
            continue;
        }
        if (match.start < text.begin) {
            m_pos = match.end > match.start ? match.end : NextCharacter(text, match.start);
            match.start = text.begin;
            match.end = std::max(match.end, text.begin);
            CountTo(match.start);
            *hit = ScanHit{match.start, match.end, m_line, m_lineStart};
            return ScanStep::Found;
        }
        CountTo(match.start);
        *hit = ScanHit{match.start, match.end, m_line, m_lineStart};
        m_pos = match.end > match.start ? match.end : NextCharacter(text, match.start);
        return ScanStep::Found;
    }
    return ScanStep::Finished;
}

ScanEnd ScanHits(const Matcher &matcher, MatchScratch &scratch, const ScanText &text,
                 std::size_t from, const std::function<bool(const ScanHit &)> &onHit)
{
    HitScanner scanner(matcher, scratch, text, from);
    ScanHit hit;
    while (true) {
        switch (scanner.Next(&hit)) {
        case ScanStep::Found:
            if (!onHit(hit))
                return ScanEnd::Stopped;
            break;
        case ScanStep::Finished: return ScanEnd::Finished;
        case ScanStep::TooComplex:
        case ScanStep::NeedMore: return ScanEnd::TooComplex;
        case ScanStep::Stopped: return ScanEnd::Stopped;
        }
    }
}

std::int64_t Utf16Units(const char *data, std::size_t size, std::size_t from, std::size_t to)
{
    const QByteArrayView text(data, static_cast<qsizetype>(size));
    std::int64_t units = 0;
    for (std::size_t i = from; i < to;) {
        if (static_cast<unsigned char>(data[i]) < 0x80) {
            ++units;
            ++i;
            continue;
        }
        const qsizetype length = Utf8SequenceAt(text, static_cast<qsizetype>(i));
        if (length < 0) // cut by the end: one mark for the rest
            return units + 1;
        units += length == 4 ? 2 : 1;
        i += length > 0 ? static_cast<std::size_t>(length) : 1;
    }
    return units;
}

} // namespace tolvane
