// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/literal_filter.h"
#include "search/matcher.h"
#include "test_support.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Must come before pcre2.h so its plain names select the 8-bit functions; the lines given to PCRE2
// here are UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

using namespace tolvane;

namespace {

// PCRE2 itself, called as plainly as it can be (no JIT, each line its own
// subject): whatever it matches is a hit.
class Oracle {
public:
    // PCRE2_MATCH_INVALID_UTF lets lines holding bytes that are not UTF-8 be searched rather than
    // refused; the error code and offset are dropped, and a pattern that fails to compile leaves
    // m_code null, which valid() reports.
    Oracle(const std::string &pattern, std::uint32_t options)
    {
        int code = 0;
        PCRE2_SIZE offset = 0;
        m_code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          options | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
        // One pair in the ovector is enough, since only where the whole hit starts is read.
        m_data = pcre2_match_data_create(1, nullptr);
        m_context = pcre2_match_context_create(nullptr);
        // Bounds backtracking on the random patterns; a match that runs past the limit returns a
        // negative code and is taken as no hit.
        pcre2_set_match_limit(m_context, 1'000'000);
    }
    // Each handle is freed here, so copies are deleted below: a copy would free them a second
    // time.
    ~Oracle()
    {
        pcre2_code_free(m_code);
        pcre2_match_data_free(m_data);
        pcre2_match_context_free(m_context);
    }
    Oracle(const Oracle &) = delete;
    Oracle &operator=(const Oracle &) = delete;

    bool valid() const { return m_code != nullptr; }
    // Where the first hit in `line` starts.
    std::optional<std::size_t> First(const std::string &line) const
    {
        // Any negative code (no match, the match limit, another error) means no hit; ovector[0] is
        // the offset of the hit's first byte.
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(),
                                   0, 0, m_data, m_context);
        if (rc < 0)
            return std::nullopt;
        return pcre2_get_ovector_pointer(m_data)[0];
    }

private:
    pcre2_code *m_code = nullptr;
    pcre2_match_data *m_data = nullptr;
    pcre2_match_context *m_context = nullptr;
};

// A new scan each time, from offset 0, so nothing remembered from an earlier line can change the
// answer; any text of literal.any found counts.
bool Holds(const RequiredLiteral &literal, const std::string &line)
{
    LiteralScan scan(literal);
    std::size_t length = 0;
    return scan.Next(line.data(), line.size(), 0, &length) != nullptr;
}

// Joins the literal's texts with " | " for failure messages.
std::string Join(const std::vector<QByteArray> &texts)
{
    std::string out;
    for (const QByteArray &t : texts)
        out += (out.empty() ? "" : " | ") + t.toStdString();
    return out;
}

// Lines of every kind the literals must survive: cases, scripts, letters
// that fold beyond ASCII, a carriage return, bytes that are not UTF-8.
const std::vector<std::string> &Corpus()
{
    // Built once and returned by reference; the tests copy it before adding their own lines.
    static const std::vector<std::string> lines = {
        "",
        "ab",
        "abc abc",
        "AB Cd kS",
        "user=u0 key=KEY ok",
        "Straße STRASSE strasse STRAẞE straẞe",
        "\u212Aey \u212A k K",
        "\u017Fs S s\u017F",
        "用户登录 日志 用户",
        "a\rb\r",
        "ab\xff\xfe cd \xc3 ef",
        "\xe7\x94 ab \xe7\x94\xa8",
        "x]a] [ab] {2} a{,2} b{ 1 }",
        "a.b a*b (a|b) \\ $^",
        "ß ẞ ss SS",
        "ı I i İ",
        "Ω ω Å å \u212B µ μ Μ",
        "가나 ア、イ ｶ",
        "0123456789",
        "\t \x01 \x7f",
        "abababab cdcdcd efef",
        "\xf0\x9f\x98\x80 ab",
        "é É e E",
        "KEY key Key",
        "-:#}]",
    };
    return lines;
}

// A generated pattern with one line built alongside it.
struct Piece {
    std::string pattern;
    // Built from the pieces' own samples, so it is only likely to match: a repeat, an unclosed \Q
    // or a verb can still stop it.
    std::string sample; // a line it may well match
};

// Expressions made at random of every construct the reading knows and many
// it gives up on, each with a line likely to match it.
class ExpressionMaker {
public:
    // A fixed seed makes each run of a test produce the same expressions.
    explicit ExpressionMaker(quint32 seed) : m_random(seed) {}

    Piece Make()
    {
        // Group names start again at n1 for each expression, so a back reference to n1 can find a
        // group in the same pattern.
        m_names = 0;
        Piece p = Alternation(0);
        // In 12 draws, one puts (?i) in front, one a start option, and the other ten leave the
        // pattern as it is.
        const int lead = Pick(12);
        if (lead == 0)
            p.pattern = "(?i)" + p.pattern;
        else if (lead == 1)
            p.pattern = Of(StartOptions) + p.pattern;
        return p;
    }

    // A value from 0 to n - 1; QRandomGenerator::bounded requires n above 0.
    int Pick(int n) { return static_cast<int>(m_random.bounded(n)); }

    // The array's size comes from its type, so the index always falls inside the list.
    template <std::size_t N> const char *Of(const char *const (&list)[N])
    {
        return list[Pick(static_cast<int>(N))];
    }

private:
    // Options of the form (*...) that PCRE2 accepts only at the start of a pattern, which is why
    // Make puts them there and Atom never does.
    static constexpr const char *StartOptions[] = {"(*UTF)", "(*UCP)", "(*NO_START_OPT)", "(*CR)",
                                                   "(*LIMIT_MATCH=1000)"};
    // Single characters that match themselves, among them letters that fold with others beyond
    // ASCII, multibyte letters, a carriage return and a tab.
    static constexpr const char *Chars[] = {
        "a",  "b",  "c",  "d", "e",  "k",  "K",  "s",  "S",      "x",          "y", "z",
        "A",  "B",  "ß",  "ẞ", "用", "户", "日", "志", "\u212A", "ſ",          "é", "É",
        " ",  "-",  ":",  "0", "1",  "]",  "}",  "#",  "登",     "ı",          "İ", "ｶ",
        "가", "、", "ア", "Ω", "ω",  "å",  "µ",  "\r", "\t",     "\U0001F600",
    };
    struct Pair {
        const char *pattern;
        const char *sample;
    };
    // Escaped punctuation, each matching the plain character in its sample.
    static constexpr Pair Escaped[] = {
        {"\\.", "."}, {"\\*", "*"}, {"\\\\", "\\"}, {"\\[", "["}, {"\\(", "("}, {"\\)", ")"},
        {"\\|", "|"}, {"\\{", "{"}, {"\\}", "}"},   {"\\?", "?"}, {"\\+", "+"}, {"\\$", "$"},
        {"\\^", "^"}, {"\\-", "-"}, {"\\#", "#"},   {"\\ ", " "}, {"\\/", "/"}, {"\\]", "]"},
    };
    // Class forms where finding the closing bracket is not obvious: a ']' first, POSIX names,
    // \Q...\E inside the class, and brackets that only look like POSIX names. Each sample is a
    // character the class takes.
    static constexpr Pair Classes[] = {
        {"[]a]", "]"},
        {"[^]a]", "b"},
        {"[[:alpha:]]", "q"},
        {"[[:^digit:]x]", "y"},
        {"[a-c]", "b"},
        {"[\\]b]", "]"},
        {"[\\Q]\\E]", "]"},
        {"[\\d.]", "."},
        {"[ß]", "ẞ"},
        {"[[:alpha:]ab]", "a"},
        {"[k]", "K"},
        {"[^k]", "s"},
        {"[\\pL]", "用"},
        {"[\\p{Han}]", "志"},
        {"[]]", "]"},
        {"[^]]", "a"},
        {"[a[:digit:]]]", "a]"},
        {"[[.a.]]", "a"},
        {"[[=a=]]", "a"},
        {"[[:<:]]", ""},
        {"[\\x41]", "A"},
        {"[a\\Q\\E]]", "]"},
        {"[\\Q\\E]a]", "a"},
        {"[^\\E]a]", "b"},
        {"[\\E\\Q\\E^]a]", "^"},
        {"[\\\\]", "\\"},
        {"[[]", "["},
        {"[[:alpha]", ":"},
    };
    // Escapes for classes of character and for assertions; an assertion takes no character, so its
    // sample is empty, as is that of \n, since a line here never holds its own line end.
    static constexpr Pair Escapes[] = {
        {"\\d", "7"},    {"\\D", "x"},     {"\\w", "q"},    {"\\W", "-"},      {"\\s", " "},
        {"\\S", "s"},    {"\\h", " "},     {"\\H", "h"},    {"\\v", "\r"},     {"\\V", "v"},
        {"\\R", "\r"},   {"\\N", "n"},     {"\\X", "e"},    {"\\pL", "ß"},     {"\\p{Han}", "用"},
        {"\\P{L}", "1"}, {"\\p{Lu}", "K"}, {"\\PL", "2"},   {"\\p{^Ll}", "A"}, {".", "."},
        {"\\b", ""},     {"^", ""},        {"$", ""},       {"\\B", ""},       {"\\A", ""},
        {"\\z", ""},     {"\\Z", ""},      {"\\G", ""},     {"\\K", ""},       {"\\t", "\t"},
        {"\\n", ""},     {"\\r", "\r"},    {"\\e", "\x1b"}, {"\\f", "\f"},     {"\\a", "\a"},
    };
    // Verbs, options, numbers written as escapes, back references, recursion, conditions and
    // braces that are not repeats. A reference to a group the expression lacks does not compile,
    // and the test skips such patterns through valid().
    static constexpr Pair Others[] = {
        {"(*ACCEPT)", ""},
        {"(*SKIP)", ""},
        {"(*COMMIT)", ""},
        {"(*PRUNE)", ""},
        {"(*FAIL)", ""},
        {"(*THEN)", ""},
        {"(*MARK:m)", ""},
        {"(*:m)", ""},
        {"(?i)", ""},
        {"(?-i)", ""},
        {"(?x)", ""},
        {"(?s)", ""},
        {"(?m)", ""},
        {"(?^)", ""},
        {"(?J)", ""},
        {"(?#note)", ""},
        {"(?C1)", ""},
        {"(?C)", ""},
        {"\\x41", "A"},
        {"\\x{df}", "ß"},
        {"\\x{1E9E}", "ẞ"},
        {"\\o{101}", "A"},
        {"\\101", "A"},
        {"\\cA", "\x01"},
        {"\\N{U+41}", "A"},
        {"\\1", ""},
        {"\\g1", ""},
        {"\\g{-1}", ""},
        {"\\k<n1>", ""},
        {"\\k{n1}", ""},
        {"(?P=n1)", ""},
        {"(?1)", ""},
        {"(?-1)", ""},
        {"(?&n1)", ""},
        {"(?P>n1)", ""},
        {"(?R)", ""},
        {"(?(1)ab|cd)", "cd"},
        {"(?(?=a)ab|cd)", "ab"},
        {"(?*ab)", ""},
        {"(?<*ab)", ""},
        {"(*pla:ab)", ""},
        {"a{,2}", "a{,2}"},
        {"b{ 1 }", "b{ 1 }"},
        {"{", "{"},
        {"}", "}"},
        {"x{", "x{"},
        {"x{1", "x{1"},
        {"\\E", ""},
        {"\\Q\\E", ""},
        {"\\C", ""},
        {"\\ß", "ß"},
        {"\\u0041", "A"},
    };
    // least and most bound how many copies of the atom's sample are put in the line; for an open
    // repeat such as * or {2,}, most is only a cap.
    struct Repeat {
        const char *pattern;
        int least;
        int most;
    };
    static constexpr Repeat Repeats[] = {
        {"?", 0, 1},     {"*", 0, 3},     {"+", 1, 3},      {"{0}", 0, 0}, {"{1}", 1, 1},
        {"{2,3}", 2, 3}, {"{0,2}", 0, 2}, {"{2,}", 2, 4},   {"??", 0, 1},  {"*+", 0, 3},
        {"+?", 1, 3},    {"{2}+", 2, 2},  {"{1,2}?", 1, 2}, {"?+", 0, 1},  {"{0,0}", 0, 0},
        {"{3}", 3, 3},   {"++", 1, 2},
    };

    // One draw in four gives two or three branches; the sample is taken from one branch only,
    // since a line needs to match just one.
    Piece Alternation(int depth)
    {
        const int branches = Pick(4) == 0 ? 2 + Pick(2) : 1;
        const int chosen = Pick(branches);
        Piece out;
        for (int b = 0; b < branches; ++b) {
            const Piece s = Sequence(depth);
            out.pattern += (b > 0 ? "|" : "") + s.pattern;
            if (b == chosen)
                out.sample = s.sample;
        }
        return out;
    }

    // Up to six items at the top and four inside groups, their samples joined in the same order as
    // the pattern.
    Piece Sequence(int depth)
    {
        Piece out;
        const int count = 1 + Pick(depth == 0 ? 6 : 4);
        for (int k = 0; k < count; ++k) {
            const Piece item = Item(depth);
            out.pattern += item.pattern;
            out.sample += item.sample;
        }
        return out;
    }

    // Three draws in five leave the atom bare; otherwise a repeat is added and the sample is the
    // atom's sample written between least and most times, so {2,3} gives two or three copies and
    // {0} an empty sample.
    Piece Item(int depth)
    {
        const Piece atom = Atom(depth);
        if (Pick(5) >= 2)
            return atom;
        const Repeat &r = Repeats[Pick(static_cast<int>(std::size(Repeats)))];
        Piece out{atom.pattern + r.pattern, {}};
        const int times = r.least + Pick(r.most - r.least + 1);
        for (int t = 0; t < times; ++t)
            out.sample += atom.sample;
        return out;
    }

    // Recurses one level deeper and closes whatever opener is given with ")".
    Piece Group(int depth, const std::string &open)
    {
        const Piece inner = Alternation(depth + 1);
        return {open + inner.pattern + ")", inner.sample};
    }

    // From depth 3 on only cases 0 to 9 can be drawn, and none of them recurses, so nesting ends
    // there; at smaller depths case 15 reaches the default.
    Piece Atom(int depth)
    {
        const auto pair = [](const Pair &p) { return Piece{p.pattern, p.sample}; };
        switch (Pick(depth < 3 ? 16 : 10)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const std::string c = Of(Chars);
            return {c, c};
        }
        case 4: return pair(Escaped[Pick(static_cast<int>(std::size(Escaped)))]);
        case 5: return pair(Classes[Pick(static_cast<int>(std::size(Classes)))]);
        case 6:
        case 7: return pair(Escapes[Pick(static_cast<int>(std::size(Escapes)))]);
        case 8: return pair(Others[Pick(static_cast<int>(std::size(Others)))]);
        case 9: {
            // Quoted: every character stands for itself, up to \E or the end.
            Piece out{"\\Q", {}};
            const char *quoted[] = {"a", "b", ".", "*", "(", "\\", "k", "ß", "用", "]", "|"};
            for (int n = Pick(4); n > 0; --n) {
                const std::string c = Of(quoted);
                out.pattern += c;
                out.sample += c;
            }
            // One time in six the quote is left open, so it runs to the pattern's end and takes in
            // any items that follow; the sample is then only likely to match.
            if (Pick(6) != 0)
                out.pattern += "\\E";
            return out;
        }
        case 10:
        case 11: return Group(depth, "(");
        case 12: {
            const char *opens[] = {"(?:", "(?>", "(?|", "(?<n%1>", "(?P<n%1>", "(?'n%1'"};
            std::string open = Of(opens);
            const std::size_t at = open.find("%1");
            // n1, n2 and so on in the order the groups are made, so every name in one expression
            // is different.
            if (at != std::string::npos)
                open.replace(at, 2, std::to_string(++m_names));
            return Group(depth, open);
        }
        case 13: {
            const char *arounds[] = {"(?=", "(?!", "(?<=", "(?<!"};
            Piece out = Group(depth, Of(arounds));
            // The sample is kept or dropped at random, since for (?! and (?<! the group's own text
            // would block the match.
            out.sample = Pick(2) == 0 ? out.sample : std::string();
            return out;
        }
        case 14: {
            const char *options[] = {"(?i:", "(?-i:", "(?s:", "(?x:", "(?^:"};
            return Group(depth, Of(options));
        }
        default: {
            const char *verbs[] = {"(*ACCEPT)", "(*SKIP)", "(*COMMIT)", "(*F)"};
            return {Of(verbs), ""};
        }
        }
    }

    QRandomGenerator m_random;
    int m_names = 0;
};

// The same line as another case might write it: letters in the other case,
// and ß, k and s as the letters beyond ASCII PCRE2 folds them with.
std::string OtherCase(const std::string &line, ExpressionMaker &maker)
{
    // Bytes that are not UTF-8 come back from fromUtf8 as replacement characters, so the changed
    // line can differ in more than case.
    QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    QString out;
    for (const QChar c : text) {
        const int roll = maker.Pick(4);
        if (c == QChar(u'k') && roll == 0)
            out += QChar(0x212A);
        else if (c == QChar(u's') && roll == 0)
            out += QChar(0x017F);
        else if (c == QChar(0x00DF) && roll < 2)
            out += QChar(0x1E9E);
        else if (c == QChar(0x1E9E) && roll < 2)
            out += QChar(0x00DF);
        else if (roll < 2)
            out += c.isUpper() ? c.toLower() : c.toUpper();
        else
            out += c;
    }
    return out.toStdString();
}

} // namespace

// The literal read from an expression is in every line the expression
// matches, PCRE2 itself telling which lines those are.
TEST(MatcherTest, EveryLineAnExpressionMatchesHoldsItsLiteral)
{
    // Fixed seed: the 20000 expressions are the same on every run.
    ExpressionMaker maker(20240611);
    int read = 0;
    int checked = 0;
    int expressions = 0;
    std::vector<std::string> misses;
    for (int round = 0; round < 20000; ++round) {
        const Piece piece = maker.Make();
        // Half the expressions are caseless through the option rather than through (?i).
        const bool caseless = maker.Pick(2) == 0;
        const Oracle oracle(piece.pattern, caseless ? PCRE2_CASELESS : 0u);
        // Patterns PCRE2 will not compile say nothing about the literal and are not counted.
        if (!oracle.valid())
            continue;
        ++expressions;
        // Read as an expression, with the same caselessness given to PCRE2.
        const std::optional<RequiredLiteral> literal = RequiredLiteralOf(
            QString::fromUtf8(piece.pattern.data(), static_cast<qsizetype>(piece.pattern.size())),
            true, caseless);
        // Reading nothing is allowed; the filter then simply lets every line through.
        if (!literal)
            continue;
        ++read;
        // A literal read from an expression is never exact here, and it has from one to eight
        // texts of at least two bytes each.
        EXPECT_FALSE(literal->exact) << piece.pattern;
        EXPECT_TRUE(!literal->any.empty() && literal->any.size() <= 8) << piece.pattern;
        for (const QByteArray &text : literal->any)
            EXPECT_GE(text.size(), 2) << piece.pattern;
        // Besides the fixed lines: the sample, the sample in other cases, and that again between a
        // byte that is not UTF-8 and a carriage return.
        std::vector<std::string> lines = Corpus();
        lines.push_back(piece.sample);
        lines.push_back(OtherCase(piece.sample, maker));
        lines.push_back("z\xff" + OtherCase(piece.sample, maker) + "\r");
        for (const std::string &line : lines) {
            // Only lines PCRE2 matches are checked: the literal may be found in lines the
            // expression does not match, but never missing from one it does.
            if (!oracle.First(line))
                continue;
            ++checked;
            // At most 30 misses are kept, and they are reported after the loop, so one fault does
            // not flood the output.
            if (!Holds(*literal, line) && misses.size() < 30)
                misses.push_back("pattern " + piece.pattern + (caseless ? " (caseless)" : "") +
                                 " literal " + Join(literal->any) + " line " + line);
        }
    }
    for (const std::string &miss : misses)
        ADD_FAILURE() << miss;
    // Printed so a run shows how much was really tried.
    std::printf("%d expressions, %d read, %d lines matched\n", expressions, read, checked);
    // Enough of them read, and enough lines matched, to mean something.
    EXPECT_GT(expressions, 5000);
    EXPECT_GT(read, 1000);
    EXPECT_GT(checked, 2000);
}

// Expressions that were once read wrong, or come near to it: each line here
// is matched by PCRE2, and holds what was read.
TEST(MatcherTest, LiteralsOfExpressionsNearTheEdgesOfWhatIsRead)
{
    const struct {
        const char *pattern;
        bool caseless;
        const char *line;
    } cases[] = {
        {"[[:alpha:]]ab", false, "xab"},  // the class ends at its second ']'
        {"[[:^alpha:]]ab", false, "1ab"}, //
        {"\\pLab", false, "xab"},         // \pL is one letter, not "L"
        {"\\PLab", false, "1ab"},         //
        {"ab(*ACCEPT)cde", false, "ab"},  // a hit ends early
        {"(?i)straße", false, "STRAẞE"},  // ß folds with ẞ
        {"straße", true, "straẞe"},       //
        {"(?i)kb", false, "\u212Ab"},     // the Kelvin sign
        {"(?i)sb", false, "ſb"},          // the long s
        {"(?i)Ωmega", false, "ωmega"},    // Greek
        {"(?i)åb", false, "\u212Bb"},     // the Angstrom sign
        {"(?i)µs1", false, "μS1"},        // the micro sign
        {"é", true, "É"},                 //
        {"[]ab]cd", false, "]cd"},        // ']' first is one of the class
        {"[^]ab]cd", false, "xcd"},       //
        {"[\\Q]\\E]xy", false, "]xy"},    // quoted inside a class
        {"[\\Q\\E]a]b", false, "ab"},     // a ']' first after nothing quoted
        {"[^\\E]a]b", false, "xb"},
        {"(ab)\\E?cd", false, "cd"},         // a lone \E stands for nothing
        {"a\\Q\\E+bc", false, "aaabc"},      // so does an empty \Q\E
        {"ab\\Q\\E?c", false, "ac"},         //
        {"x{0}yz", false, "yz"},             //
        {"ab{0}c", false, "ac"},             //
        {"(ab){0}cd", false, "cd"},          //
        {"(?:ab|cd)+ef", false, "cdef"},     //
        {"(?:ab|cd)*ef", false, "ef"},       //
        {"abc|de", false, "de"},             //
        {"ab|c", false, "c"},                // one branch with no text: none
        {"\\Qa.b", false, "a.b"},            // quoted to the end
        {"\\Qa\\\\Ebc", false, "a\\bc"},     // a backslash quoted
        {"ab\\Kcd", false, "abcd"},          //
        {"(?=abc)\\w+", false, "abc"},       // a look ahead holds nothing of the hit
        {"(?<=ab)cd", false, "abcd"},        //
        {"a(?!bc)bd", false, "abd"},         //
        {"a{,2}bc", false, "a{,2}bc"},       // not a repeat in PCRE2 10.42
        {"a{ 1 }bc", false, "a{ 1 }bc"},     //
        {"(?i)(?-i)ab", false, "ab"},        //
        {"(?i:ab)cd", false, "ABcd"},        //
        {"ab(?i)cd", false, "abCD"},         //
        {"(*UCP)(?i)ab", false, "AB"},       //
        {"\\x41bc", false, "Abc"},           //
        {"a\\x{62}c", false, "abc"},         //
        {"(a)\\1bc", false, "aabc"},         //
        {"(?|(ab)|(cd))\\1", false, "cdcd"}, //
        {"a\\cAbc", false,
         "a\x01"
         "bc"},                              //
        {"用户+登录", false, "用户户登录"},  //
        {"(?i)用户登录", false, "用户登录"}, //
        {"(?i)ab\\rcd", false, "AB\rCD"},    //
        {"a\\.b*", false, "a."},             //
        {"(ab|ab)cd", false, "abcd"},        //
        {"(?>ab|abc)d", false, "abd"},       //
        {"a(?#note)bc", false, "abc"},       //
        {"ab\\E\\Q\\E+", false, "abbb"},     //
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        const Oracle oracle(c.pattern, c.caseless ? PCRE2_CASELESS : 0u);
        // Each case must compile and hit its line, or it tests nothing about the literal.
        ASSERT_TRUE(oracle.valid());
        ASSERT_TRUE(oracle.First(c.line)) << "PCRE2 finds no hit in the line";
        const std::optional<RequiredLiteral> literal =
            RequiredLiteralOf(QString::fromUtf8(c.pattern), true, c.caseless);
        // Reading no literal is accepted; a literal that is read must be in the line.
        if (literal) {
            EXPECT_TRUE(Holds(*literal, c.line)) << Join(literal->any);
        }
    }
}

// What is read, where it is sure.
TEST(MatcherTest, LiteralReadFromAnExpression)
{
    // any lists the texts expected in any order, foundCaseless the literal's caselessness, and
    // exact whether a hit of the literal is a hit of the search.
    const struct {
        const char *pattern;
        bool regex;
        bool caseless;
        std::vector<QByteArray> any; // none read when empty
        bool foundCaseless;
        bool exact;
    } cases[] = {
        {"error", true, false, {"error"}, false, false},
        {"(?i)ERROR", true, false, {"error"}, true, false},
        {"ERROR", true, true, {"error"}, true, false},
        {"ERROR|Warn", true, false, {"ERROR", "Warn"}, false, false},
        {"abc+d", true, false, {"abc"}, false, false},
        {"ab?c", true, false, {}, false, false},
        {"[[:alpha:]]ab", true, false, {"ab"}, false, false},
        {"\\pLab", true, false, {"ab"}, false, false},
        {"ab(*ACCEPT)cde", true, false, {}, false, false},
        {"(?i)straße", true, false, {"tra"}, true, false},
        {"(?i)TaskIdent", true, false, {"ident"}, true, false},
        {"(ab|cd)efg", true, false, {"efg"}, false, false},
        {"(abc|def)g", true, false, {"abc", "def"}, false, false},
        {"(ab|cd)ef", true, false, {"ef"}, false, false},
        {"(?:abc|abcd)x", true, false, {"abc"}, false, false},
        {"(a|b|c|d|e|f|g|h|i)j", true, false, {}, false, false},
        {"(aa|bb|cc|dd|ee|ff|gg|hh)",
         true,
         false,
         {"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh"},
         false,
         false},
        {"(aa|bb|cc|dd|ee|ff|gg|hh|ii)", true, false, {}, false, false},
        {"x{0}yz", true, false, {"yz"}, false, false},
        {"a\\Q.b\\E", true, false, {"a.b"}, false, false},
        {"[]ab]cd", true, false, {"cd"}, false, false},
        {"用户\\d+登录", true, true, {"用户"}, true, false},
        {"(?i)ab(?i)cd", true, false, {}, false, false},
        {"a\\.b\\*c", true, false, {"a.b*c"}, false, false},
        {"ab{2,3}c", true, false, {"ab"}, false, false},
        {"a{,3}bc", true, false, {}, false, false},
        {"((ab|cd)x|(ef|gh)y)", true, false, {"ab", "cd", "ef", "gh"}, false, false},
        {"straße", false, false, {"straße"}, false, true},
        {"Hello", false, true, {"hello"}, true, true},
        {"straße", false, true, {"tra"}, true, false},
        {"ße", false, true, {}, false, false},
        {"a.c", false, true, {"a.c"}, true, true},
        {"x", false, true, {}, false, false},
        {"日志", false, true, {"日志"}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::optional<RequiredLiteral> literal =
            RequiredLiteralOf(QString::fromUtf8(c.pattern), c.regex, c.caseless);
        // The message is built only when the expectation fails, that is when a literal was read,
        // so literal-> is then dereferenced only when a literal exists.
        if (c.any.empty()) {
            EXPECT_FALSE(literal) << Join(literal->any);
            continue;
        }
        ASSERT_TRUE(literal);
        std::vector<QByteArray> any = literal->any;
        std::vector<QByteArray> want = c.any;
        // Both sides are sorted because the order of the texts in any is not part of what is
        // checked.
        std::sort(any.begin(), any.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(any, want) << Join(literal->any);
        EXPECT_EQ(literal->caseless, c.foundCaseless);
        EXPECT_EQ(literal->exact, c.exact);
    }
}

// A fixed text without regard to case: where its literal is exact, the
// literal stands exactly where PCRE2 finds the text; else every line PCRE2
// finds it in holds the literal.
TEST(MatcherTest, FixedTextsLiteralStandsWhereTheTextIsFound)
{
    ExpressionMaker maker(77);
    const char *chars[] = {"a",  "b", "k", "s", "K", "S", "ß",      "ẞ", "用",
                           "户", "é", ".", "*", " ", "1", "\u212A", "ſ", "x"};
    int exact = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // One to five characters, some of which fold with others beyond ASCII.
        for (int n = 1 + maker.Pick(5); n > 0; --n)
            text += maker.Of(chars);
        // PCRE2_LITERAL searches the text as plain characters, so PCRE2 here plays the fixed-text
        // search without case.
        const Oracle oracle(text, PCRE2_LITERAL | PCRE2_CASELESS);
        ASSERT_TRUE(oracle.valid());
        const std::optional<RequiredLiteral> literal = RequiredLiteralOf(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), false, true);
        if (!literal)
            continue;
        // Counted so the final check can show exact literals were really tried.
        exact += literal->exact ? 1 : 0;
        std::vector<std::string> lines = Corpus();
        lines.push_back(text);
        lines.push_back("q" + OtherCase(text, maker) + "q");
        lines.push_back(OtherCase(text, maker) + "\xff" + text);
        for (const std::string &line : lines) {
            const std::optional<std::size_t> hit = oracle.First(line);
            LiteralScan scan(*literal);
            std::size_t length = 0;
            const char *at = scan.Next(line.data(), line.size(), 0, &length);
            // An exact literal must start at the same byte as PCRE2's hit and span the text's own
            // length in bytes; where there is no hit it must find nothing.
            if (literal->exact) {
                ASSERT_EQ(at ? std::optional<std::size_t>(at - line.data()) : std::nullopt, hit)
                    << text << " in " << line;
                if (at) {
                    EXPECT_EQ(length, text.size());
                }
            } else if (hit) {
                ASSERT_NE(at, nullptr) << text << " in " << line;
            }
        }
    }
    EXPECT_GT(exact, 100);
}

// The scan finds what a plain search for each text finds, call after call:
// `from` moving on, standing still, going back; another text between.
TEST(MatcherTest, LiteralScanFindsWhatAPlainSearchFinds)
{
    QRandomGenerator random(99);
    const auto pick = [&](int n) { return static_cast<int>(random.bounded(n)); };
    const char *letters[] = {"a", "b", "A", "B", "c", "\xc3", "\x9f", "k", "\n", "1"};
    const auto make = [&](int length) {
        std::string s;
        for (int i = 0; i < length; ++i)
            s += letters[pick(static_cast<int>(std::size(letters)))];
        return s;
    };
    // Lowers ASCII letters only, by setting bit 0x20; the letters drawn here include no others
    // that change.
    const auto fold = [](std::string s) {
        for (char &c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c | 0x20);
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        RequiredLiteral literal;
        // A caseless literal's texts are stored in lower case, as RequiredLiteralOf gives them in
        // the table above.
        literal.caseless = pick(2) == 0;
        for (int n = 1 + pick(4); n > 0; --n) {
            const std::string t = make(2 + pick(4));
            literal.any.push_back(QByteArray::fromStdString(literal.caseless ? fold(t) : t));
        }
        // Texts of every length about the SIMD widths, two of them at once.
        std::string texts[2] = {make(pick(200)), make(pick(70))};
        LiteralScan scan(literal);
        std::size_t from = 0;
        int which = 0;
        for (int call = 0; call < 60; ++call) {
            // In ten draws, one switches text, one jumps anywhere from 0 to the text's end, two
            // ask from the same place, and six move on by 0 to 5 bytes, which can carry from past
            // the end.
            const int step = pick(10);
            if (step == 0)
                which = 1 - which; // the other text
            else if (step == 1)
                from = static_cast<std::size_t>(pick(static_cast<int>(texts[which].size()) + 1));
            else if (step < 4)
                ; // the same place again
            else
                from += static_cast<std::size_t>(pick(6));
            const std::string &text = texts[which];
            const std::string hay = literal.caseless ? fold(text) : text;
            std::size_t want = std::string::npos;
            std::size_t wantLength = 0;
            for (const QByteArray &t : literal.any) {
                // A start past the end finds nothing, as the scan must also report.
                const std::size_t at =
                    from > hay.size() ? std::string::npos : hay.find(t.toStdString(), from);
                const auto n = static_cast<std::size_t>(t.size());
                // The earliest start wins, and of texts starting at the same byte the longer: with
                // ab and abc both at 4, the answer is 4 with length 3.
                if (at != std::string::npos &&
                    (want == std::string::npos || at < want || (at == want && n > wantLength))) {
                    want = at;
                    wantLength = n;
                }
            }
            std::size_t length = 0;
            const char *got = scan.Next(text.data(), text.size(), from, &length);
            ASSERT_EQ(got ? static_cast<std::size_t>(got - text.data()) : std::string::npos, want)
                << "round " << round << " call " << call << " from " << from;
            if (got) {
                EXPECT_EQ(length, wantLength);
            }
        }
    }
}

// One buffer filled anew in the same place, of the same size: what the scan
// remembered of the old text is not taken for the new.
TEST(MatcherTest, LiteralScanReadsABufferFilledAnew)
{
    RequiredLiteral literal;
    literal.any = {"abc", "xyz"};
    LiteralScan scan(literal);
    std::string buffer = "....abc.......";
    std::size_t length = 0;
    // abc at offset 4; from 5 nothing is left to find.
    ASSERT_EQ(scan.Next(buffer.data(), buffer.size(), 0, &length), buffer.data() + 4);
    ASSERT_EQ(scan.Next(buffer.data(), buffer.size(), 5, &length), nullptr);
    buffer = "..xyz...abc...";
    // The buffer holds new bytes; the scan must find xyz at 2 rather than rely on having found
    // nothing there before.
    ASSERT_EQ(scan.Next(buffer.data(), buffer.size(), 0, &length), buffer.data() + 2);
    // Found, then the buffer filled anew: taken up again from where the last
    // place was, or before it.
    buffer = "abc...........";
    // Found at 0 again after a hit at 2 in the previous text: a later call may start at or before
    // the last place found.
    ASSERT_EQ(scan.Next(buffer.data(), buffer.size(), 0, &length), buffer.data());
    buffer = "xyz...........";
    ASSERT_EQ(scan.Next(buffer.data(), buffer.size(), 0, &length), buffer.data());
}

// Through the matcher, with its literal: the lines found are the lines PCRE2
// finds a hit in, one at a time.
TEST(MatcherTest, MatcherFindsEveryLineWithAHitThroughItsLiteral)
{
    const std::string text = "straße\nSTRAẞE\nstrasse\nSTRASSE\n\u212Aelvin kelvin\n"
                             "ſun sun\nxab Lab\n用户登录\nab\nabcde\n\xff"
                             "ab\xfe\n";
    // Going by the oracle's options below, the first flag of SearchOptions is caseSensitive and
    // the second regex.
    const struct {
        const char *pattern;
        SearchOptions options;
    } cases[] = {
        {"straße", {false, false}},       {"ße", {false, false}},
        {"STRAẞE", {false, false}},       {"strasse", {false, false}},
        {"kelvin", {false, false}},       {"sun", {false, false}},
        {"(?i)straße", {true, true}},     {"straße|kelvin", {false, true}},
        {"[[:alpha:]]ab", {true, true}},  {"\\pLab", {true, true}},
        {"ab(*ACCEPT)cde", {true, true}}, {"用户|ab", {false, true}},
        {"(?:ab|cd)e", {true, true}},     {"x?ab", {true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        const Result<Matcher> matcher = Matcher::Create(QString::fromUtf8(c.pattern), c.options);
        ASSERT_TRUE(matcher.ok());
        // Scratch made from the matcher, used for every call of Find on this pattern.
        MatchScratch scratch(matcher.value());
        std::vector<std::size_t> found; // the lines, by where they start
        for (std::size_t from = 0;;) {
            Match match;
            if (matcher.value().Find(text.data(), text.size(), from, {}, scratch, &match) !=
                FindOutcome::Found)
                break;
            // Looks back from the byte before the hit for the newline that opens its line; a hit
            // at 0, or with no newline before it, starts the first line.
            const std::size_t lineStart = text.rfind('\n', match.start - (match.start > 0 ? 1 : 0));
            const std::size_t start =
                match.start == 0 || lineStart == std::string::npos ? 0 : lineStart + 1;
            if (found.empty() || found.back() != start)
                found.push_back(start);
            // The next search begins after the hit's line, so each line is found at most once; the
            // text ends in a newline, so every line has one.
            from = text.find('\n', match.start) + 1;
        }
        const Oracle oracle(c.pattern, (c.options.caseSensitive ? 0u : PCRE2_CASELESS) |
                                           (c.options.regex ? 0u : PCRE2_LITERAL));
        std::vector<std::size_t> want;
        // Each line without its newline is matched alone, one PCRE2 subject per line, and its
        // start is recorded for comparison.
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            if (oracle.First(text.substr(start, end - start)))
                want.push_back(start);
            start = end + 1;
        }
        EXPECT_EQ(found, want);
    }
}
