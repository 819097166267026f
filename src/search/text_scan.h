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
    std::size_t begin = 0;     // where the text proper starts (after a byte-order mark)
    std::size_t acceptEnd = 0; // a hit must start before this; what follows only completes lines
    bool startsInLine = false; // the text begins inside a line
    bool endsInLine = false;   // it stops inside one
};

struct ScanHit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::int64_t line = 0;     // line ends between `begin` and the hit
    std::size_t lineStart = 0; // where its line starts, or `begin`
};

enum class ScanEnd { Finished, Stopped, TooComplex };

// Calls `onHit` for every match from `from` on, in order, none overlapping
// and none spanning a line end (as grep finds them); `onHit` returns false to
// stop.
ScanEnd ScanHits(const Matcher &matcher, MatchScratch &scratch, const ScanText &text,
                 std::size_t from, const std::function<bool(const ScanHit &)> &onHit);

// UTF-16 units of UTF-8 bytes.
std::int64_t Utf16Units(const char *data, std::size_t size);

} // namespace tolvane
