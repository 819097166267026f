// SPDX-License-Identifier: GPL-3.0-or-later
// Finding on arbitrary input: the first byte picks the options, the bytes up
// to the first NUL are the pattern, the rest is the text (not always UTF-8).
// The lines with hits must be the ones PCRE2 finds in each line alone,
// without its JIT and without any of the search's shortcuts.
#include "plain_matcher.h"
#include "search/text_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

using namespace tolvane;

namespace {

// The numbers (from 0) of the lines of text[0, size) the plain matcher
// finds a hit in; false when a line is past its limits, which are low enough
// for a run to stay within the fuzzer's time.
bool ReferenceLines(const QString &pattern, SearchOptions options, const char *text,
                    std::size_t size, std::vector<std::int64_t> *lines)
{
    const ReferenceMatcher reference(pattern, options, 100'000);
    if (!reference.valid())
        return false;
    std::int64_t line = 0;
    for (std::size_t start = 0; start < size; ++line) {
        const void *end = std::memchr(text + start, '\n', size - start);
        const std::size_t stop =
            end ? static_cast<std::size_t>(static_cast<const char *>(end) - text) : size;
        const std::optional<bool> hit =
            reference.Matches(QByteArrayView(text + start, static_cast<qsizetype>(stop - start)));
        if (!hit)
            return false;
        if (*hit)
            lines->push_back(line);
        start = stop + 1;
    }
    return true;
}

} // namespace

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
    const QString pattern = QString::fromUtf8(rest, static_cast<qsizetype>(patternSize));
    const Result<Matcher> matcher = Matcher::Create(pattern, options);
    if (!matcher.ok())
        return 0;
    const char *text = rest + std::min(restSize, patternSize + 1);
    const std::size_t textSize = restSize - std::min(restSize, patternSize + 1);
    MatchScratch scratch(matcher.value());
    // With no edge inside a line, the whole text: its lines must be the
    // plain matcher's. Else a text that begins or ends inside a line, and
    // whose last quarter only completes lines.
    const bool whole = (data[0] & 12) == 0;
    const ScanText scan{text,
                        textSize,
                        0,
                        whole ? textSize : textSize - textSize / 4,
                        (data[0] & 4) != 0,
                        (data[0] & 8) != 0};
    std::size_t last = 0;
    std::vector<std::int64_t> found;
    const ScanEnd end = ScanHits(matcher.value(), scratch, scan, 0, [&](const ScanHit &hit) {
        // In order, inside the text, inside one line, never before the last.
        if (hit.start < last || hit.end > textSize || hit.start > hit.end ||
            std::memchr(text + hit.start, '\n', hit.end - hit.start) ||
            Utf16Units(text, textSize, hit.start, hit.end) < 0)
            __builtin_trap();
        last = hit.start;
        if (found.empty() || found.back() != hit.line)
            found.push_back(hit.line);
        return true;
    });
    if (whole && end == ScanEnd::Finished && textSize <= 64 * 1024) {
        std::vector<std::int64_t> expected;
        if (ReferenceLines(pattern, options, text, textSize, &expected) && found != expected)
            __builtin_trap();
    }
    return 0;
}
