// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/literal_filter.h"

#include "base/cpu.h"
#include "search/matcher.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tolvane {

namespace {

// Whether `c` may stand in a literal found without regard to case.
bool FoldsSimply(char16_t c)
{
    if (c < 0x80)
        return c != u'k' && c != u'K' && c != u's' && c != u'S';
    const QChar ch(c);
    return !ch.isSurrogate() && ch.toLower() == ch && ch.toUpper() == ch;
}

// The runs of plain characters of an expression: broken by anything with a
// meaning, and a character a repeat follows is no part of one.
class RunReader {
public:
    RunReader(const QString &pattern, bool caseless) : m_p(pattern), m_caseless(caseless) {}

    std::optional<QString> Longest()
    {
        qsizetype i = 0;
        if (m_p.startsWith(QStringLiteral("(?i)"))) {
            m_caseless = true;
            i = 4;
        }
        QString run;
        while (i < m_p.size()) {
            const char16_t c = m_p[i].unicode();
            switch (c) {
            case u'|': return std::nullopt; // a choice: no one text is sure
            case u'\\': {
                if (i + 1 >= m_p.size())
                    return std::nullopt;
                const QChar next = m_p[i + 1];
                if (next == QLatin1Char('Q') || next == QLatin1Char('E'))
                    return std::nullopt;
                if (!next.isLetterOrNumber() || next.unicode() >= 0x80) {
                    Add(run, next.unicode()); // a character that means itself
                    i += 2;
                    continue;
                }
                // A class, an anchor, a reference, a character by its code:
                // none is read as one, and what it takes in is passed over.
                End(run);
                i = PastEscape(i + 1);
                continue;
            }
            case u'[':
                End(run);
                i = PastClass(i) + 1;
                continue;
            case u'(': {
                End(run);
                if (i + 1 < m_p.size() && m_p[i + 1] == QLatin1Char('?') && i + 2 < m_p.size()) {
                    const QChar kind = m_p[i + 2];
                    // Options set inside the expression change how it reads.
                    if (kind.isLetter() || kind == QLatin1Char('-') || kind == QLatin1Char('^'))
                        return std::nullopt;
                }
                int depth = 0;
                qsizetype j = i;
                for (; j < m_p.size(); ++j) {
                    if (m_p[j] == QLatin1Char('\\')) {
                        ++j;
                    } else if (m_p[j] == QLatin1Char('[')) {
                        j = PastClass(j);
                    } else if (m_p[j] == QLatin1Char('(')) {
                        ++depth;
                    } else if (m_p[j] == QLatin1Char(')') && --depth == 0) {
                        break;
                    } else if (m_p[j] == QLatin1Char('|') && depth == 0) {
                        return std::nullopt;
                    }
                }
                i = j + 1;
                // A group may be repeated or left out: what follows starts a new run.
                continue;
            }
            case u'*':
            case u'?':
            case u'+':
            case u'{': {
                // The character before is repeated, or may be missing.
                if (!run.isEmpty())
                    run.chop(run.back().isLowSurrogate() && run.size() > 1 ? 2 : 1);
                End(run);
                ++i;
                if (c == u'{') { // {n}, {n,}, {n,m}; any other '{' just ends the run
                    qsizetype j = i;
                    while (j < m_p.size() && (m_p[j].isDigit() || m_p[j] == QLatin1Char(',')))
                        ++j;
                    if (j > i && j < m_p.size() && m_p[j] == QLatin1Char('}'))
                        i = j + 1;
                }
                continue;
            }
            case u'.':
            case u'^':
            case u'$':
            case u')':
            case u'\n':
            case u'\r':
                End(run);
                ++i;
                continue;
            default:
                if (QChar::isHighSurrogate(c) && i + 1 < m_p.size()) {
                    // Beyond U+FFFF: caseless, it ends the run; else both halves are taken.
                    if (m_caseless) {
                        End(run);
                    } else {
                        run += m_p[i];
                        run += m_p[i + 1];
                    }
                    i += 2;
                    continue;
                }
                Add(run, c);
                ++i;
            }
        }
        End(run);
        if (m_best.toUtf8().size() < 2)
            return std::nullopt;
        return m_best;
    }
    bool caseless() const { return m_caseless; }

private:
    // The ']' that ends the class whose '[' is at `at` (a ']' first in it is
    // one of its characters), or the end of the expression.
    qsizetype PastClass(qsizetype at) const
    {
        qsizetype j = at + 1;
        if (j < m_p.size() && m_p[j] == QLatin1Char('^'))
            ++j;
        if (j < m_p.size() && m_p[j] == QLatin1Char(']'))
            ++j;
        while (j < m_p.size() && m_p[j] != QLatin1Char(']'))
            j += m_p[j] == QLatin1Char('\\') ? 2 : 1;
        return j;
    }

    // Past the escape whose letter or digit is at `at`.
    qsizetype PastEscape(qsizetype at) const
    {
        const QChar letter = m_p[at];
        qsizetype i = at + 1;
        const auto isHex = [](QChar c) {
            return c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c);
        };
        if (i < m_p.size() && (m_p[i] == QLatin1Char('{') || m_p[i] == QLatin1Char('<') ||
                               m_p[i] == QLatin1Char('\''))) {
            const QChar close = m_p[i] == QLatin1Char('{')   ? QLatin1Char('}')
                                : m_p[i] == QLatin1Char('<') ? QLatin1Char('>')
                                                             : QLatin1Char('\'');
            while (i < m_p.size() && m_p[i] != close)
                ++i;
            return i + 1;
        }
        if (letter == QLatin1Char('x')) {
            for (int n = 0; n < 2 && i < m_p.size() && isHex(m_p[i]); ++n)
                ++i;
        } else if (letter == QLatin1Char('c')) {
            ++i;
        } else if (letter.isDigit() || letter == QLatin1Char('g') || letter == QLatin1Char('o')) {
            if (letter == QLatin1Char('g') && i < m_p.size() &&
                (m_p[i] == QLatin1Char('-') || m_p[i] == QLatin1Char('+')))
                ++i;
            while (i < m_p.size() && m_p[i].isDigit())
                ++i;
        }
        return i;
    }

    void Add(QString &run, char16_t c)
    {
        // A repeat after it takes it out again.
        if (m_caseless && !FoldsSimply(c)) {
            End(run);
            return;
        }
        run += QChar(c);
    }
    void End(QString &run)
    {
        if (run.toUtf8().size() > m_best.toUtf8().size())
            m_best = run;
        run.clear();
    }

    const QString &m_p;
    bool m_caseless;
    QString m_best;
};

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
    std::optional<QString> text;
    RunReader reader(pattern, caseless);
    if (regex) {
        text = reader.Longest();
    } else {
        // A fixed text is its own literal, when it folds simply.
        for (const QChar c : pattern)
            if (caseless && !FoldsSimply(c.unicode()))
                return std::nullopt;
        text = pattern;
    }
    if (!text || text->toUtf8().size() < 2)
        return std::nullopt;
    const bool folded = regex ? reader.caseless() : caseless;
    QByteArray bytes = text->toUtf8();
    if (folded)
        for (char &b : bytes)
            if (b >= 'A' && b <= 'Z')
                b = static_cast<char>(b | 0x20);
    return RequiredLiteral{bytes, folded};
}

const char *FindLiteral(const char *haystack, std::size_t size, const RequiredLiteral &literal)
{
    const auto n = static_cast<std::size_t>(literal.bytes.size());
    if (!literal.caseless)
        return FindBytes(haystack, size, literal.bytes.constData(), n);
    if (n > size)
        return nullptr;
    return HasAvx2() ? FindCaselessAvx2(haystack, size, literal.bytes)
                     : FindCaselessSse2(haystack, size, literal.bytes);
}

} // namespace tolvane
