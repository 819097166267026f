// SPDX-License-Identifier: GPL-3.0-or-later
// Finding on arbitrary input: the first byte picks the options, the bytes up
// to the first NUL are the pattern, the rest is the text (not always UTF-8).
#include "search/text_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const SearchOptions options{(data[0] & 1) != 0, (data[0] & 2) != 0};
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const std::size_t restSize = size - 1;
    const void *nul = std::memchr(rest, 0, restSize);
    const std::size_t patternSize =
        nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - rest) : restSize;
    const Result<Matcher> matcher =
        Matcher::Create(QString::fromUtf8(rest, static_cast<qsizetype>(patternSize)), options);
    if (!matcher.ok())
        return 0;
    const char *text = rest + std::min(restSize, patternSize + 1);
    const std::size_t textSize = restSize - std::min(restSize, patternSize + 1);
    MatchScratch scratch(matcher.value());
    const ScanText scan{
        text, textSize, 0, textSize - textSize / 4, (data[0] & 4) != 0, (data[0] & 8) != 0};
    std::size_t last = 0;
    ScanHits(matcher.value(), scratch, scan, 0, [&](const ScanHit &hit) {
        // In order, inside the text, inside one line, never before the last.
        if (hit.start < last || hit.end > textSize || hit.start > hit.end ||
            std::memchr(text + hit.start, '\n', hit.end - hit.start) ||
            Utf16Units(text, textSize, hit.start, hit.end) < 0)
            __builtin_trap();
        last = hit.start;
        return true;
    });
    return 0;
}
