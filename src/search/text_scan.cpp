// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/text_scan.h"

#include "block_store/line_ends.h"

#include <cstring>

namespace tolvane {

namespace {

std::size_t LineEndFrom(const ScanText &text, std::size_t at)
{
    const void *end = std::memchr(text.data + at, '\n', text.size - at);
    return end ? static_cast<std::size_t>(static_cast<const char *>(end) - text.data) : text.size;
}

// The place after the character at `at`.
std::size_t NextCharacter(const ScanText &text, std::size_t at)
{
    ++at;
    while (at < text.size && (static_cast<unsigned char>(text.data[at]) & 0xC0) == 0x80)
        ++at;
    return at;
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

ScanEnd ScanHits(const Matcher &matcher, MatchScratch &scratch, const ScanText &text,
                 std::size_t from, const std::function<bool(const ScanHit &)> &onHit)
{
    // Lines are counted only up to each hit, as the search moves on.
    std::size_t counted = text.begin;
    std::int64_t line = 0;
    std::size_t lineStart = text.begin;
    const auto countTo = [&](std::size_t at) {
        if (at <= counted)
            return;
        const std::int64_t ends =
            CountLineEnds(text.data + counted, at - counted, 0, LineUnit::Byte);
        if (ends > 0) {
            line += ends;
            lineStart =
                static_cast<std::size_t>(
                    static_cast<const char *>(::memrchr(text.data + counted, '\n', at - counted)) -
                    text.data) +
                1;
        }
        counted = at;
    };
    const SubjectEdges edges{text.startsInLine, text.endsInLine};

    std::size_t pos = std::max(from, text.begin);
    while (pos <= text.size) {
        Match match;
        const FindOutcome outcome = matcher.Find(text.data, text.size, pos, edges, scratch, &match);
        if (outcome == FindOutcome::TooComplex)
            return ScanEnd::TooComplex;
        if (outcome == FindOutcome::None || Beyond(text, match.start))
            return ScanEnd::Finished;
        if (!matcher.fixed()) {
            // An expression may reach over a line end (\s, [^x]); grep finds
            // only what lies inside one line, so the line is tried alone.
            const std::size_t lineEnd = LineEndFrom(text, match.start);
            if (match.end > lineEnd) { // over the line end, or from it
                countTo(match.start);
                const std::size_t ls = lineStart;
                const SubjectEdges lineEdges{ls == 0 && text.startsInLine,
                                             lineEnd == text.size && text.endsInLine};
                Match inLine;
                const FindOutcome again =
                    matcher.Find(text.data + ls, lineEnd - ls, std::max(pos, ls) - ls, lineEdges,
                                 scratch, &inLine);
                if (again == FindOutcome::TooComplex)
                    return ScanEnd::TooComplex;
                if (again == FindOutcome::None || Beyond(text, ls + inLine.start)) {
                    pos = lineEnd + 1;
                    continue;
                }
                match.start = ls + inLine.start;
                match.end = ls + inLine.end;
            }
        }
        countTo(match.start);
        if (!onHit(ScanHit{match.start, match.end, line, lineStart}))
            return ScanEnd::Stopped;
        pos = match.end > match.start ? match.end : NextCharacter(text, match.start);
    }
    return ScanEnd::Finished;
}

std::int64_t Utf16Units(const char *data, std::size_t size)
{
    std::int64_t units = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0 && byte <= 0xF4; // a surrogate pair
    }
    return units;
}

} // namespace tolvane
