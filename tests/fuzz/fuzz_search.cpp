// SPDX-License-Identifier: GPL-3.0-or-later
// Finding on arbitrary input: the first byte picks the options, the bytes up
// to the first NUL are the pattern, the rest is the text (not always UTF-8).
// The lines with hits must be the ones PCRE2 finds in each line alone,
// without its JIT and without any of the search's shortcuts.
#include "search/text_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

using namespace tolvane;

namespace {

// The numbers (from 0) of the lines of text[0, size) the plain matcher
// finds a hit in; false when a line is past its limits.
bool ReferenceLines(const QString &pattern, SearchOptions options, const char *text,
                    std::size_t size, std::vector<std::int64_t> *lines)
{
    std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (!options.caseSensitive)
        flags |= PCRE2_CASELESS;
    flags |= options.regex ? PCRE2_NEVER_BACKSLASH_C : PCRE2_LITERAL;
    const QByteArray bytes = pattern.toUtf8();
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(bytes.constData()),
                      static_cast<PCRE2_SIZE>(bytes.size()), flags, &code, &offset, nullptr);
    if (!compiled)
        return false;
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(compiled, nullptr);
    // Costly expressions are left out: a run must stay within the fuzzer's time.
    pcre2_match_context *context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, 100'000);
    pcre2_set_depth_limit(context, 10'000);
    bool ok = true;
    std::int64_t line = 0;
    for (std::size_t start = 0; start < size; ++line) {
        const void *end = std::memchr(text + start, '\n', size - start);
        const std::size_t stop =
            end ? static_cast<std::size_t>(static_cast<const char *>(end) - text) : size;
        const int rc = pcre2_match(compiled, reinterpret_cast<PCRE2_SPTR>(text + start),
                                   stop - start, 0, 0, data, context);
        if (rc >= 0)
            lines->push_back(line);
        else if (rc != PCRE2_ERROR_NOMATCH)
            ok = false;
        start = stop + 1;
    }
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
    pcre2_code_free(compiled);
    return ok;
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
