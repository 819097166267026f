// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/literal_filter.h"

#include "base/cpu.h"
#include "search/matcher.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// More texts than this cost more to look for than the expression saves.
constexpr std::size_t MaxTexts = 8;
// Deeper than PCRE2 compiles by default: never read.
constexpr int MaxDepth = 250;

// Whether PCRE2, without regard to case, matches `c` with nothing but itself
// and its ASCII other case: k and s match the Kelvin sign and the long s, and
// most letters beyond ASCII fold in ways Qt's case map does not tell (ß, ẞ).
bool FoldsAlone(char32_t c)
{
    if (c < 0x80)
        return c != U'k' && c != U'K' && c != U's' && c != U'S';
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

bool IsAsciiLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool IsAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// ASCII letters in lower case.
QByteArray Folded(QByteArray bytes)
{
    for (char &b : bytes)
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b | 0x20);
    return bytes;
}

// Texts one of which a hit holds; empty when nothing is known.
using Texts = std::vector<QByteArray>;

std::size_t Shortest(const Texts &texts)
{
    std::size_t shortest = SIZE_MAX;
    for (const QByteArray &t : texts)
        shortest = std::min(shortest, static_cast<std::size_t>(t.size()));
    return shortest;
}

// Whether `a` is worth more to a search than `b`: its shortest text is
// longer, or as long and there are fewer to look for.
bool Better(const Texts &a, const Texts &b)
{
    if (a.empty())
        return false;
    if (b.empty())
        return true;
    const std::size_t sa = Shortest(a);
    const std::size_t sb = Shortest(b);
    return sa != sb ? sa > sb : a.size() < b.size();
}

// Without repeats, nor a text that holds another (a line with it holds the
// other); nothing when too many remain or one is too short to look for.
Texts Tidy(Texts texts)
{
    std::sort(texts.begin(), texts.end(),
              [](const QByteArray &a, const QByteArray &b) { return a.size() < b.size(); });
    Texts kept;
    for (const QByteArray &t : texts) {
        if (t.size() < 2)
            return {};
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const QByteArray &k) { return t.contains(k); }))
            kept.push_back(t);
    }
    if (kept.size() > MaxTexts)
        return {};
    return kept;
}

// Reads PCRE2's syntax (as compiled without extended mode) closely enough to
// tell what every hit holds, and gives up on anything it does not read whole.
class LiteralParser {
public:
    LiteralParser(std::u32string pattern, bool caseless)
        : m_p(std::move(pattern)), m_caseless(caseless)
    {
    }

    // None when the expression is written in a way not read here.
    std::optional<Texts> Read()
    {
        if (m_p.compare(0, 4, U"(?i)") == 0) {
            m_caseless = true;
            m_i = 4;
        }
        Texts texts;
        if (!Alternatives(0, &texts) || m_i != m_p.size())
            return std::nullopt;
        return texts;
    }
    bool caseless() const { return m_caseless; }

private:
    // What the atom before a repeat was.
    enum class Last { Nothing, Char, Other, Assertion, Group, Repeat };

    struct Sequence {
        Texts best;
        std::u32string run; // plain characters in a row, all of a hit's
        Texts group;        // the group just read, unless a repeat leaves it out
        Last last = Last::Nothing;
    };

    // One or more branches, up to a ')' or the end: a hit holds what one of them holds.
    bool Alternatives(int depth, Texts *texts)
    {
        if (depth > MaxDepth)
            return false;
        Texts all;
        bool each = true;
        for (;;) {
            Texts branch;
            if (!Branch(depth, &branch))
                return false;
            each = each && !branch.empty();
            all.insert(all.end(), branch.begin(), branch.end());
            if (m_i < m_p.size() && m_p[m_i] == U'|') {
                ++m_i;
                continue;
            }
            break;
        }
        *texts = each ? Tidy(std::move(all)) : Texts{};
        return true;
    }

    bool Branch(int depth, Texts *texts)
    {
        Sequence s;
        while (m_i < m_p.size()) {
            const char32_t c = m_p[m_i];
            if (c == U'|' || c == U')')
                break;
            if (Ignored())
                continue;
            if (c == U'*' || c == U'+' || c == U'?' || c == U'{') {
                if (!Repeat(s))
                    return false;
                continue;
            }
            Keep(s, s.group);
            s.group.clear();
            switch (c) {
            case U'\\':
                if (!Escape(s))
                    return false;
                break;
            case U'[':
                EndRun(s);
                if (!PastClass())
                    return false;
                s.last = Last::Other;
                break;
            case U'(':
                EndRun(s);
                if (!Group(depth, s))
                    return false;
                break;
            case U'.':
                EndRun(s);
                ++m_i;
                s.last = Last::Other;
                break;
            case U'^':
            case U'$':
                EndRun(s);
                ++m_i;
                s.last = Last::Assertion;
                break;
            default: Add(s, c); ++m_i;
            }
        }
        Keep(s, s.group);
        EndRun(s);
        *texts = std::move(s.best);
        return true;
    }

    // A lone \E, or \Q with nothing quoted, stands for nothing at all: a
    // repeat after it repeats what came before.
    bool Ignored()
    {
        if (m_p[m_i] != U'\\' || m_i + 1 >= m_p.size())
            return false;
        if (m_p[m_i + 1] == U'E') {
            m_i += 2;
            return true;
        }
        if (m_p[m_i + 1] == U'Q' &&
            (m_i + 2 == m_p.size() || m_p.compare(m_i + 2, 2, U"\\E") == 0)) {
            m_i = std::min(m_i + 4, m_p.size());
            return true;
        }
        return false;
    }

    void Add(Sequence &s, char32_t c)
    {
        // A line end never lies inside a hit's line; without regard to case,
        // a character that matches more than itself is never in a text.
        if (c == U'\n' || c == U'\r' || (m_caseless && !FoldsAlone(c))) {
            EndRun(s);
            s.last = Last::Other;
            return;
        }
        s.run += c;
        s.last = Last::Char;
    }

    void EndRun(Sequence &s)
    {
        if (s.run.empty())
            return;
        QByteArray bytes =
            QString::fromUcs4(s.run.data(), static_cast<qsizetype>(s.run.size())).toUtf8();
        s.run.clear();
        if (m_caseless)
            bytes = Folded(std::move(bytes));
        if (bytes.size() >= 2)
            Keep(s, Texts{bytes});
    }

    static void Keep(Sequence &s, const Texts &candidate)
    {
        if (Better(candidate, s.best))
            s.best = candidate;
    }

    // *, +, ?, {n}, {n,}, {n,m}, then + or ? at most.
    bool Repeat(Sequence &s)
    {
        std::size_t least = 0;
        const char32_t c = m_p[m_i++];
        if (c == U'+') {
            least = 1;
        } else if (c == U'{') {
            // Only the forms PCRE2 10.42 reads as a repeat; any other '{' is
            // a character there, and in later versions may be a repeat.
            const std::size_t digits = m_i;
            while (m_i < m_p.size() && IsAsciiDigit(m_p[m_i]))
                ++m_i;
            if (m_i == digits || m_i - digits > 5)
                return false;
            for (std::size_t k = digits; k < m_i; ++k)
                least = least * 10 + (m_p[k] - U'0');
            if (m_i < m_p.size() && m_p[m_i] == U',') {
                ++m_i;
                const std::size_t most = m_i;
                while (m_i < m_p.size() && IsAsciiDigit(m_p[m_i]))
                    ++m_i;
                if (m_i - most > 5)
                    return false;
            }
            if (m_i >= m_p.size() || m_p[m_i] != U'}')
                return false;
            ++m_i;
        }
        if (m_i < m_p.size() && (m_p[m_i] == U'+' || m_p[m_i] == U'?'))
            ++m_i;
        switch (s.last) {
        case Last::Char:
            // Repeated, the character may stand more than once: the run ends
            // with it. Left out, it leaves the run.
            if (least == 0)
                s.run.pop_back();
            EndRun(s);
            break;
        case Last::Group:
            if (least > 0)
                Keep(s, s.group);
            s.group.clear();
            break;
        case Last::Other: break;
        default: return false; // nothing to repeat, or a repeat repeated
        }
        s.last = Last::Repeat;
        return true;
    }

    bool Escape(Sequence &s)
    {
        if (m_i + 1 >= m_p.size())
            return false;
        const char32_t c = m_p[m_i + 1];
        m_i += 2;
        if (c >= 0x80)
            return false;
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c)) {
            Add(s, c);
            return true;
        }
        if (c == U'Q') {
            // Up to \E (or the end), every character stands for itself.
            while (m_i < m_p.size()) {
                if (m_p[m_i] == U'\\' && m_i + 1 < m_p.size() && m_p[m_i + 1] == U'E') {
                    m_i += 2;
                    break;
                }
                Add(s, m_p[m_i++]);
            }
            return true;
        }
        EndRun(s);
        s.last = Last::Other;
        switch (c) {
        case U'd':
        case U'D':
        case U'w':
        case U'W':
        case U's':
        case U'S':
        case U'h':
        case U'H':
        case U'v':
        case U'V':
        case U'R':
        case U'X':
        case U't':
        case U'n':
        case U'r':
        case U'f':
        case U'e':
        case U'a': return true;
        case U'N': return m_i >= m_p.size() || m_p[m_i] != U'{';
        case U'p':
        case U'P': return PastProperty();
        case U'b':
        case U'B':
        case U'A':
        case U'z':
        case U'Z':
        case U'G':
        case U'K': s.last = Last::Assertion; return true;
        default: return false; // by its code, a reference, a control character...
        }
    }

    // Past the name of \p or \P: {...} or one letter.
    bool PastProperty()
    {
        if (m_i < m_p.size() && m_p[m_i] == U'{') {
            const std::size_t close = m_p.find(U'}', m_i);
            if (close == std::u32string::npos)
                return false;
            m_i = close + 1;
            return true;
        }
        if (m_i < m_p.size() && IsAsciiLetter(m_p[m_i])) {
            ++m_i;
            return true;
        }
        return false;
    }

    // Past any lone \E and empty \Q\E; whether there were any.
    bool PastEmptyQuotes()
    {
        const std::size_t start = m_i;
        for (;;) {
            if (m_p.compare(m_i, 2, U"\\E") == 0)
                m_i += 2;
            else if (m_p.compare(m_i, 4, U"\\Q\\E") == 0)
                m_i += 4;
            else
                return m_i != start;
        }
    }

    // Past a [...] whose '[' is at m_i.
    bool PastClass()
    {
        ++m_i;
        const bool quoted = PastEmptyQuotes();
        if (m_i < m_p.size() && m_p[m_i] == U'^') {
            if (quoted)
                return false;
            ++m_i;
            PastEmptyQuotes();
        }
        // A ']' first is one of the class's characters, even after \E or \Q\E.
        if (m_i < m_p.size() && m_p[m_i] == U']')
            ++m_i;
        while (m_i < m_p.size()) {
            const char32_t c = m_p[m_i];
            if (c == U']') {
                ++m_i;
                return true;
            }
            if (c == U'\\') {
                if (m_i + 1 >= m_p.size())
                    return false;
                const char32_t e = m_p[m_i + 1];
                m_i += 2;
                if (e >= 0x80)
                    return false;
                if (e == U'Q') {
                    const std::size_t end = m_p.find(U"\\E", m_i);
                    if (end == std::u32string::npos)
                        return false;
                    m_i = end + 2;
                } else if (e == U'p' || e == U'P') {
                    if (!PastProperty())
                        return false;
                } else if ((IsAsciiLetter(e) || IsAsciiDigit(e)) &&
                           std::u32string_view(U"dDwWsShHvVtnrfeabE").find(e) ==
                               std::u32string_view::npos) {
                    return false;
                }
                continue;
            }
            if (c == U'[' && m_i + 1 < m_p.size()) {
                const char32_t kind = m_p[m_i + 1];
                if (kind == U'.' || kind == U'=')
                    return false;
                if (kind == U':') { // [:name:] or [:^name:], nothing else
                    std::size_t j = m_i + 2;
                    if (j < m_p.size() && m_p[j] == U'^')
                        ++j;
                    const std::size_t name = j;
                    while (j < m_p.size() && IsAsciiLetter(m_p[j]))
                        ++j;
                    if (j == name || m_p.compare(j, 2, U":]") != 0)
                        return false;
                    m_i = j + 2;
                    continue;
                }
            }
            ++m_i;
        }
        return false;
    }

    // A group name up to `close`.
    bool PastName(char32_t close)
    {
        const std::size_t name = m_i;
        while (m_i < m_p.size() &&
               (IsAsciiLetter(m_p[m_i]) || IsAsciiDigit(m_p[m_i]) || m_p[m_i] == U'_'))
            ++m_i;
        if (m_i == name || IsAsciiDigit(m_p[name]) || m_i >= m_p.size() || m_p[m_i] != close)
            return false;
        ++m_i;
        return true;
    }

    bool Group(int depth, Sequence &s)
    {
        ++m_i;
        bool around = false; // a look ahead or behind: nothing of it is in the hit
        if (m_i < m_p.size() && m_p[m_i] == U'*')
            return false; // a verb or an option
        if (m_i < m_p.size() && m_p[m_i] == U'?') {
            ++m_i;
            if (m_i >= m_p.size())
                return false;
            const char32_t kind = m_p[m_i];
            if (kind == U':' || kind == U'>' || kind == U'|') {
                ++m_i;
            } else if (kind == U'=' || kind == U'!') {
                ++m_i;
                around = true;
            } else if (kind == U'<') {
                ++m_i;
                if (m_i < m_p.size() && (m_p[m_i] == U'=' || m_p[m_i] == U'!')) {
                    ++m_i;
                    around = true;
                } else if (!PastName(U'>')) {
                    return false;
                }
            } else if (kind == U'P') {
                ++m_i;
                if (m_i >= m_p.size() || m_p[m_i] != U'<')
                    return false;
                ++m_i;
                if (!PastName(U'>'))
                    return false;
            } else if (kind == U'\'') {
                ++m_i;
                if (!PastName(U'\''))
                    return false;
            } else {
                return false; // options, calls, conditions, comments, callouts...
            }
        }
        Texts inner;
        if (!Alternatives(depth + 1, &inner) || m_i >= m_p.size() || m_p[m_i] != U')')
            return false;
        ++m_i;
        if (around) {
            s.last = Last::Other;
        } else {
            s.group = std::move(inner);
            s.last = Last::Group;
        }
        return true;
    }

    std::u32string m_p;
    std::size_t m_i = 0;
    bool m_caseless;
};

// The pattern's characters, or none when it holds a lone surrogate.
std::optional<std::u32string> CodePoints(const QString &pattern)
{
    std::u32string out;
    out.reserve(static_cast<std::size_t>(pattern.size()));
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c.isHighSurrogate() && i + 1 < pattern.size() && pattern[i + 1].isLowSurrogate()) {
            out += QChar::surrogateToUcs4(c, pattern[i + 1]);
            ++i;
        } else if (c.isSurrogate()) {
            return std::nullopt;
        } else {
            out += c.unicode();
        }
    }
    return out;
}

// The needle's first and last bytes, sixteen or thirty-two places at a time,
// a letter in either case; then the rest compared.
inline bool SameCaseless(const char *at, const QByteArray &needle)
{
    for (qsizetype k = 0; k < needle.size(); ++k) {
        const char n = needle[k];
        char h = at[k];
        if (n >= 'a' && n <= 'z')
            h = static_cast<char>(h | 0x20);
        if (h != n)
            return false;
    }
    return true;
}

char FoldMask(char c)
{
    return c >= 'a' && c <= 'z' ? char{0x20} : char{0};
}

const char *FindCaselessSse2(const char *haystack, std::size_t size, const QByteArray &needle)
{
    const auto n = static_cast<std::size_t>(needle.size());
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[needle.size() - 1]);
    const __m128i firstFold = _mm_set1_epi8(FoldMask(needle[0]));
    const __m128i lastFold = _mm_set1_epi8(FoldMask(needle[needle.size() - 1]));
    const std::size_t lastStart = size - n;
    std::size_t i = 0;
    for (; i + 16 <= lastStart + 1; i += 16) {
        const __m128i a = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i)), firstFold);
        const __m128i b = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i + n - 1)), lastFold);
        auto bits = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (bits) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
            if (SameCaseless(haystack + at, needle))
                return haystack + at;
            bits &= bits - 1;
        }
    }
    for (; i <= lastStart; ++i)
        if (SameCaseless(haystack + i, needle))
            return haystack + i;
    return nullptr;
}

__attribute__((target("avx2"))) const char *FindCaselessAvx2(const char *haystack, std::size_t size,
                                                             const QByteArray &needle)
{
    const auto n = static_cast<std::size_t>(needle.size());
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[needle.size() - 1]);
    const __m256i firstFold = _mm256_set1_epi8(FoldMask(needle[0]));
    const __m256i lastFold = _mm256_set1_epi8(FoldMask(needle[needle.size() - 1]));
    const std::size_t lastStart = size - n;
    std::size_t i = 0;
    for (; i + 32 <= lastStart + 1; i += 32) {
        const __m256i a = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(haystack + i)), firstFold);
        const __m256i b = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(haystack + i + n - 1)), lastFold);
        auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (bits) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
            if (SameCaseless(haystack + at, needle))
                return haystack + at;
            bits &= bits - 1;
        }
    }
    if (i > lastStart)
        return nullptr;
    return FindCaselessSse2(haystack + i, size - i, needle);
}

} // namespace

std::optional<RequiredLiteral> RequiredLiteralOf(const QString &pattern, bool regex, bool caseless)
{
    const std::optional<std::u32string> chars = CodePoints(pattern);
    if (!chars)
        return std::nullopt;
    if (regex) {
        LiteralParser parser(*chars, caseless);
        std::optional<Texts> texts = parser.Read();
        if (!texts || texts->empty())
            return std::nullopt;
        return RequiredLiteral{std::move(*texts), parser.caseless(), false};
    }
    if (!caseless) {
        QByteArray bytes = pattern.toUtf8();
        if (bytes.size() < 2)
            return std::nullopt;
        return RequiredLiteral{{std::move(bytes)}, false, true};
    }
    // Without regard to case: the whole text when every character of it
    // folds alone, else the longest run of those that do.
    std::u32string best;
    std::u32string run;
    for (const char32_t c : *chars) {
        if (FoldsAlone(c)) {
            run += c;
            continue;
        }
        if (run.size() > best.size())
            best = run;
        run.clear();
    }
    const bool whole = run.size() == chars->size();
    if (run.size() > best.size())
        best = run;
    QByteArray bytes =
        Folded(QString::fromUcs4(best.data(), static_cast<qsizetype>(best.size())).toUtf8());
    if (bytes.size() < 2)
        return std::nullopt;
    return RequiredLiteral{{std::move(bytes)}, true, whole};
}

LiteralScan::LiteralScan(const RequiredLiteral &literal)
    : m_texts(literal.any), m_caseless(literal.caseless), m_next(literal.any.size())
{
}

std::size_t LiteralScan::Find(std::size_t index, const char *text, std::size_t size,
                              std::size_t from) const
{
    const QByteArray &needle = m_texts[index];
    const auto n = static_cast<std::size_t>(needle.size());
    if (from > size || n > size - from)
        return SIZE_MAX;
    const char *found = nullptr;
    if (!m_caseless)
        found = FindBytes(text + from, size - from, needle.constData(), n);
    else
        found = HasAvx2() ? FindCaselessAvx2(text + from, size - from, needle)
                          : FindCaselessSse2(text + from, size - from, needle);
    return found ? static_cast<std::size_t>(found - text) : SIZE_MAX;
}

bool LiteralScan::StandsAt(std::size_t index, const char *text, std::size_t at) const
{
    const QByteArray &needle = m_texts[index];
    if (at + static_cast<std::size_t>(needle.size()) > m_size)
        return false;
    return m_caseless ? SameCaseless(text + at, needle)
                      : std::memcmp(text + at, needle.constData(),
                                    static_cast<std::size_t>(needle.size())) == 0;
}

const char *LiteralScan::Next(const char *text, std::size_t size, std::size_t from,
                              std::size_t *length)
{
    // The same text, taken on past what was found: what is remembered holds,
    // as long as the places remembered still hold their texts.
    bool goOn = text == m_text && size == m_size && m_returned && from > *m_returned;
    for (std::size_t i = 0; goOn && i < m_texts.size(); ++i)
        if (m_next[i].known && m_next[i].found && m_next[i].at >= from)
            goOn = StandsAt(i, text, m_next[i].at);
    if (!goOn) {
        m_text = text;
        m_size = size;
        for (Place &place : m_next)
            place = Place{};
    }
    m_returned.reset();
    std::size_t best = SIZE_MAX;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        Place &place = m_next[i];
        if (!place.known || (place.found && place.at < from)) {
            const std::size_t at = Find(i, text, size, from);
            place = Place{at, true, at != SIZE_MAX};
        }
        const auto n = static_cast<std::size_t>(m_texts[i].size());
        if (place.found && (place.at < best || (place.at == best && n > bestLength))) {
            best = place.at;
            bestLength = n;
        }
    }
    if (best == SIZE_MAX)
        return nullptr;
    m_returned = best;
    *length = bestLength;
    return text + best;
}

} // namespace tolvane
