// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "search/literal_filter.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace tolvane {

struct SearchOptions {
    bool caseSensitive = false;
    bool regex = false; // else the text is found as it is typed
    // The lines with no hit are what is found (as grep -v lists them); the
    // matcher itself finds hits as ever.
    bool invert = false;
};

// One match: bytes [start, end) of the text searched.
struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Where a subject lies in its line: it may begin or end in the middle of one.
struct SubjectEdges {
    bool startsInLine = false; // `^` does not match at its start
    bool endsInLine = false;   // `$` does not match at its end
};

// Partial: the line goes on past the text given (SubjectEdges::endsInLine)
// and a match from Match::start on needs more of it to be told; no match
// starts before that place.
enum class FindOutcome { Found, None, TooComplex, Stopped, Partial };

class MatchScratch;

// What the user typed, made ready to find in UTF-8 text (bytes that are not
// UTF-8 never match and never stop a search). A fixed text is found as it
// stands; a regular expression is Perl's syntax (PCRE2), matched against each
// line alone (without its '\n'), as grep matches it: lookarounds, \A, \z and
// \s never see the lines around it.
// One matcher serves many threads, each with its own scratch.
class Matcher {
public:
    // An empty text, or an expression that does not compile, is an error
    // saying what is wrong and where.
    static Result<Matcher> Create(const QString &pattern, SearchOptions options);

    // The leftmost match in text[0, size) that starts at or after `from`; a
    // line that `from` falls inside is matched whole, from `from` on.
    // Some expressions take too long on some lines (nested repeats): that is
    // TooComplex, never a hang.
    FindOutcome Find(const char *text, std::size_t size, std::size_t from, SubjectEdges edges,
                     MatchScratch &scratch, Match *match) const;

    // A fixed text: no match spans a line end.
    bool fixed() const { return !m_options.regex; }
    bool invert() const { return m_options.invert; }
    std::size_t patternBytes() const { return static_cast<std::size_t>(m_pattern.size()); }

private:
    struct Compiled;
    friend class MatchScratch;
    // The leftmost match in line[from, size), the line matched alone;
    // `valid`: the line is all valid UTF-8.
    FindOutcome FindInLine(const char *line, std::size_t size, std::size_t from, SubjectEdges edges,
                           bool valid, MatchScratch &scratch, Match *match) const;

    QByteArray m_pattern; // UTF-8
    SearchOptions m_options;
    std::optional<RequiredLiteral> m_literal;
    std::shared_ptr<const Compiled> m_compiled; // none for a fixed text matched exactly
};

// What one thread needs to match: kept and reused between calls.
class MatchScratch {
public:
    explicit MatchScratch(const Matcher &matcher);
    ~MatchScratch();
    // Set: a search between lines of a costly expression gives up (Stopped)
    // as soon as it is.
    void setStop(const std::atomic<bool> *stop) { m_stop = stop; }
    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    // The text last searched is gone (its buffer may hold another now).
    void Forget();
    MatchScratch(const MatchScratch &) = delete;
    MatchScratch &operator=(const MatchScratch &) = delete;

private:
    friend class Matcher;
    struct Data;
    std::unique_ptr<Data> m_data;
    const std::atomic<bool> *m_stop = nullptr;
};

// The first `needle` in `haystack`, or nullptr.
const char *FindBytes(const char *haystack, std::size_t size, const char *needle,
                      std::size_t needleSize);

} // namespace tolvane
