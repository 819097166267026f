// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/matcher.h"

#include <cstdint>
#include <functional>

namespace tolvane {

// UTF-8 text to search, lines ended by '\n'.
struct ScanText {
    const char *data = nullptr;
    std::size_t size = 0;
    // Where the text proper starts (after a byte-order mark, or after the
    // start of the line it begins inside, read to match that line whole):
    // hits that start before it are not its own, and lines count from it.
    std::size_t begin = 0;
    std::size_t acceptEnd = 0; // a hit must start before this; what follows only completes lines
    bool startsInLine = false; // data[0] is inside a line (`^` does not match there)
    bool endsInLine = false;   // the data stops inside one
    // Bytes of the line the text begins inside, read before it: hits that
    // start there are the text before's. (A byte-order mark before `begin`
    // is the first line's: a hit in it is taken as starting at `begin`.)
    std::size_t head = 0;
};

struct ScanHit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::int64_t line = 0;     // line ends between `begin` and the hit
    std::size_t lineStart = 0; // where its line starts, or `begin`
};

enum class ScanEnd { Finished, Stopped, TooComplex };
// NeedMore: the text ends inside a line (ScanText::endsInLine) where a
// match that would start in it cannot be told without more of that line.
enum class ScanStep { Found, Finished, TooComplex, Stopped, NeedMore };

// Goes through the matches from `from` on, in order, none overlapping and
// none spanning a line end (as grep finds them).
class HitScanner {
public:
    // Hits are found from `from` on, each after the last (none overlapping):
    // `from` is a line's start, or where a scan of the same line stopped.
    HitScanner(const Matcher &matcher, MatchScratch &scratch, const ScanText &text,
               std::size_t from);
    ScanStep Next(ScanHit *hit);
    // Where the next search starts; whether nothing is left from there on.
    std::size_t position() const { return m_pos; }
    bool exhausted() const { return m_exhausted; }

private:
    void CountTo(std::size_t at);

    const Matcher &m_matcher;
    MatchScratch &m_scratch;
    const ScanText &m_text;
    std::size_t m_pos;
    // Lines are counted only up to each hit, as the search moves on.
    std::size_t m_counted;
    std::int64_t m_line = 0;
    std::size_t m_lineStart;
    bool m_exhausted = false;
};

// The same, calling `onHit` for each; `onHit` returns false to stop. A text
// that would need more of its last line is TooComplex.
ScanEnd ScanHits(const Matcher &matcher, MatchScratch &scratch, const ScanText &text,
                 std::size_t from, const std::function<bool(const ScanHit &)> &onHit);

// The UTF-16 units that bytes `from` to `to` of UTF-8 `data` show as in the
// view: two for a character beyond U+FFFF, one for any other, and one for
// each byte that is not UTF-8 (one for a character cut by the end of `data`).
std::int64_t Utf16Units(const char *data, std::size_t size, std::size_t from, std::size_t to);

} // namespace tolvane
