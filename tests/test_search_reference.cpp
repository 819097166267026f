// SPDX-License-Identifier: GPL-3.0-or-later
// The lines a search finds, against PCRE2 run on each line alone without its
// JIT and without any of the search's shortcuts (no literal, no SIMD).
#include "base/utf8.h"
#include "plain_matcher.h"
#include "search/matcher.h"
#include "search/text_scan.h"
#include "search_fixture.h"
#include "test_support.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// The lines of UTF-8 `text`, as grep reads them: no line after a last '\n'.
std::vector<QByteArray> LinesOf(const QByteArray &text)
{
    // QByteArray::split leaves an empty last piece when the text ends in '\n', so dropping it
    // makes "a\nb\n" and "a\nb" both give two lines. Empty text gives no lines. A '\r' before '\n'
    // stays part of its line.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return {lines.begin(), lines.end()};
}

// The numbers (from 1) of the lines with a hit; none when a line was too costly.
std::optional<std::set<std::int64_t>> ReferenceLines(const std::vector<QByteArray> &lines,
                                                     const ReferenceMatcher &reference)
{
    // A std::set keeps line numbers sorted and unique, so it compares directly with the sets the
    // searches produce.
    std::set<std::int64_t> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An empty optional means the reference could not decide this line. The whole expectation
        // is then dropped, and callers skip the pattern rather than compare against a partial set.
        const std::optional<bool> hit = reference.Matches(lines[i]);
        if (!hit)
            return std::nullopt;
        if (*hit)
            found.insert(static_cast<std::int64_t>(i) + 1);
    }
    return found;
}

// Random expressions of every construct a literal could be misread from,
// or a line could be seen through from its neighbours.
class ExpressionMaker {
public:
    // A fixed seed draws the same patterns on every run, so a failing pattern reproduces.
    explicit ExpressionMaker(quint32 seed) : m_random(seed) {}

    // Depth 2 lets groups and lookarounds nest at most two levels. One pattern in eight gets an
    // inline (?i), and one in six gets a second top-level alternative.
    QString Make()
    {
        QString pattern;
        if (Chance(8))
            pattern += QStringLiteral("(?i)");
        pattern += Sequence(2);
        if (Chance(6))
            pattern += QLatin1Char('|') + Sequence(2);
        return pattern;
    }

    // A fixed text: a piece of a line of the text.
    QString Fixed(const std::vector<QByteArray> &lines)
    {
        // A random line is cut as UTF-16 text: a start inside the line and a length of 1 to 8,
        // which mid() shortens at the line's end. An empty line gives "o" instead.
        const QString line = QString::fromUtf8(lines[Pick(lines.size())]);
        if (line.isEmpty())
            return QStringLiteral("o");
        const auto from = static_cast<qsizetype>(Pick(static_cast<std::size_t>(line.size())));
        return line.mid(from, 1 + static_cast<qsizetype>(Pick(8))).replace(QLatin1Char('\r'), 'x');
    }

    // True with probability 1/oneIn, so Chance(3) holds about a third of the time.
    bool Chance(int oneIn) { return m_random.bounded(oneIn) == 0; }

private:
    std::size_t Pick(std::size_t count)
    {
        // Returns a value in [0, count).
        return static_cast<std::size_t>(m_random.bounded(static_cast<quint32>(count)));
    }
    template <std::size_t N> QString Any(const char *const (&from)[N])
    {
        // N is deduced from the array, so each table picks uniformly from all its entries.
        return QString::fromUtf8(from[Pick(N)]);
    }

    QString Sequence(int depth)
    {
        QString out;
        // Each sequence has 1 to 4 atoms.
        const int atoms = 1 + static_cast<int>(Pick(4));
        for (int i = 0; i < atoms; ++i)
            out += Atom(depth);
        return out;
    }

    QString Atom(int depth)
    {
        static const char *const words[] = {
            "INFO",      "user",      "失败",       "订单",      "foo", "one",    "o",   "a", "x",
            "b",         "X",         "z",          "ß",         "ẞ",   "straße", "KEY", "k", "s",
            "é",         "日本",      "\\.",        "%",         "\\r", "\\t",    " ",   "=", "ms",
            "Exception", "\\Qa.b\\E", "\\Q失败\\E", "\\x{212A}", "ſ",   "ü",      "\\-"};
        static const char *const classes[] = {"\\d",  "\\D",      "\\w",         "\\W",
                                              "\\s",  "\\S",      ".",           "[a-z]",
                                              "[^ ]", "[]a]",     "[[:alpha:]]", "[[:^digit:]]",
                                              "\\pL", "\\p{Han}", "\\P{L}",      "\\h",
                                              "\\R",  "\\N",      "[\\d\\s]",    "[^\\x00-\\x7f]",
                                              "[ß]",  "[^a-z]",   "\\x{5931}"};
        static const char *const anchors[] = {"^",   "$",   "\\A", "\\z", "\\Z",
                                              "\\b", "\\B", "\\K", "\\G"};
        static const char *const quantifiers[] = {"*",  "+",  "?",  "{0}",   "{1,3}", "{2}",
                                                  "*?", "++", "?+", "{0,1}", "+?",    "{1,}"};
        static const char *const verbs[] = {"(*ACCEPT)", "(*COMMIT)", "(*SKIP)", "(*FAIL)",
                                            "(*PRUNE)"};
        static const char *const looks[] = {"(?=", "(?!", "(?<=", "(?<!"};
        QString atom;
        bool quantifiable = true;
        // At depth 0 only cases 0 to 6 can be drawn: words, classes, anchors, verbs. Groups and
        // lookarounds need depth, which ends the recursion. At depth 1 and up, words take 3 of 10
        // draws, classes 2, anchors, verb-or-word and lookaround 1 each, and groups 2.
        switch (Pick(depth > 0 ? 10 : 7)) {
        case 0:
        case 1:
        case 2: atom = Any(words); break;
        case 3:
        case 4: atom = Any(classes); break;
        case 5:
            atom = Any(anchors);
            // Anchors are never followed by a quantifier.
            quantifiable = false;
            break;
        // Only one draw in four of this case gives a backtracking verb; the rest give another
        // word.
        case 6: atom = Chance(4) ? Any(verbs) : Any(words); break;
        case 7: {
            const QString look = Any(looks);
            // Behind: a fixed length.
            const QString inside = look.startsWith(QStringLiteral("(?<"))
                                       ? (Chance(2) ? Any(classes) : Any(words))
                                       : Sequence(depth - 1);
            atom = look + inside + QLatin1Char(')');
            quantifiable = false;
            break;
        }
        default: {
            static const char *const opens[] = {"(", "(?:", "(?>", "(?|"};
            // Cases 8 and 9 open a capturing, non-capturing, atomic or branch-reset group. Each
            // further alternative is added with chance 1/2, so two branches are drawn half as
            // often as one.
            atom = Any(opens) + Sequence(depth - 1);
            while (Chance(2))
                atom += QLatin1Char('|') + Sequence(depth - 1);
            atom += QLatin1Char(')');
        }
        }
        // One quantifiable atom in three gets a quantifier, greedy, lazy or possessive.
        if (quantifiable && Chance(3))
            atom += Any(quantifiers);
        return atom;
    }

    QRandomGenerator m_random;
};

// A log of the shapes that trip a search up: CR LF and lone CR, bytes that
// are not UTF-8, Chinese, letters that fold with ASCII ones, empty lines and
// one long line that runs over several small blocks.
QByteArray Corpus(bool withBadBytes)
{
    // Each shape is one line. One ends in '\r' before its '\n', one holds lone CRs, and one is
    // empty.
    const char *const shapes[] = {
        "2026-12-14 10:00:01 INFO  user=u12 took 345 ms 用户登录成功",
        "2026-12-14 10:00:02 ERROR Unhandled NullPointerException: 订单提交失败 id=42\r",
        "",
        "progress 10%\r20%\r30%\rdone",
        "straße STRASSE Straẞe ſtraße \xe2\x84\xaa"
        "elvin KEY key",
        "é É ü 日本 \t tab a.b",
        "foo one",
        "foo two",
        "foo three",
        "a",
        "xx",
        "ya b",
        "GET /index.html HTTP/1.1\" 200 1234 =u0",
        "  \r",
    };
    // Split literals here too keep a following 'b' from joining a hex escape.
    const char *const bad[] = {"bad bytes \xff\xfe here \xc3 and \x80"
                               "b",
                               "\x80"
                               "b after a stray byte",
                               "\xe6\x97 cut 日本"};
    QByteArray text;
    for (int round = 0; round < 12; ++round) {
        for (const char *line : shapes)
            text += QByteArray(line) + (round % 5 == 1 ? "\r\n" : "\n");
        if (withBadBytes)
            text += QByteArray(bad[round % 3]) + '\n';
        if (round == 6) {
            // Each piece is 15 bytes, and piece 170 is 10. The loop stops at 334 pieces, 5005
            // bytes, with "zX" at byte 2550. With "END" the line is 5008 bytes, which LinesOf
            // keeps whole.
            QByteArray longLine;
            for (int piece = 0; longLine.size() < 5000; ++piece)
                longLine += piece == 170 ? "zX 失败 " : "abc 日本 foo ";
            text += longLine + "END\n";
        }
    }
    // The last line has no '\n'. LinesOf keeps it, so a search must still report it.
    return text + "foo without a line end";
}

} // namespace

// Hits found line by line by the scanner over a whole text: the lines are
// the reference's, for fixed texts and expressions alike.
TEST(ReferenceTest, TheScannerFindsTheLinesAPlainMatcherFinds)
{
    const QByteArray text = Corpus(true);
    const std::vector<QByteArray> lines = LinesOf(text);
    // A fixed seed gives the same 4000 patterns on every run.
    ExpressionMaker maker(2026);
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        // One round in five searches for a fixed text cut from the corpus; the rest use generated
        // expressions.
        const bool regex = round % 5 != 0;
        // Two rounds in three are case-sensitive.
        const SearchOptions options{!maker.Chance(3), regex};
        const QString pattern = regex ? maker.Make() : maker.Fixed(lines);
        const Result<Matcher> matcher = Matcher::Create(pattern, options);
        const ReferenceMatcher reference(pattern, options);
        // Both sides must agree on whether the pattern compiles, so invalid random patterns are
        // checked too, not just skipped.
        ASSERT_EQ(matcher.ok(), reference.valid()) << pattern.toStdString();
        if (!matcher.ok())
            continue;
        const std::optional<std::set<std::int64_t>> expected = ReferenceLines(lines, reference);
        // Lines the reference cannot decide make the round unusable.
        if (!expected)
            continue;
        MatchScratch scratch(matcher.value());
        const auto size = static_cast<std::size_t>(text.size());
        std::set<std::int64_t> found;
        const ScanEnd end =
            ScanHits(matcher.value(), scratch, ScanText{text.constData(), size, 0, size}, 0,
                     [&](const ScanHit &hit) {
                         found.insert(hit.line + 1);
                         return true;
                     });
        // A scan the matcher gives up on cannot be compared.
        if (end == ScanEnd::TooComplex)
            continue;
        ++compared;
        ASSERT_EQ(found, *expected)
            << "pattern " << pattern.toStdString() << (options.caseSensitive ? "" : " (any case)")
            << (regex ? "" : " (fixed)");
    }
    // At least 3000 of the 4000 rounds must really be compared, so skipped patterns cannot quietly
    // empty the test.
    EXPECT_GT(compared, 3000);
}

// The same through the blocks of a split file, at two block sizes, listed
// and inverted, in UTF-8, GB18030 and UTF-16: lines that run over block
// edges are decided whole.
TEST_F(SearchTest, TheBlocksGiveTheLinesAPlainMatcherFinds)
{
    // The corpus is re-encoded from UTF-8 text, so only the UTF-8 file can carry bytes that are
    // not UTF-8.
    struct Text {
        const char *name;
        QByteArray encoding;
        bool badBytes;
    };
    for (const Text &t : {Text{"utf8.log", "UTF-8", true}, Text{"gb.log", "GB18030", false},
                          Text{"utf16.log", "UTF-16LE", false}}) {
        const QByteArray utf8 = Corpus(t.badBytes);
        const std::vector<QByteArray> lines = LinesOf(utf8);
        // GB18030 and UTF-16 are made from QString::fromUtf8, so their source must be valid UTF-8
        // for the reference lines to match what is decoded.
        ASSERT_TRUE(t.badBytes || IsValidUtf8(utf8));
        // UTF-16 with its mark, as it is known by.
        const QByteArray bytes =
            t.encoding == "UTF-8"
                ? utf8
                : (t.encoding == "UTF-16LE" ? ByteOrderMark(t.encoding) : QByteArray()) +
                      EncodeText(QString::fromUtf8(utf8), t.encoding);
        for (const int blockKB : {1, 64}) {
            SCOPED_TRACE(std::string(t.name) + " in blocks of " + std::to_string(blockKB) + " KB");
            const std::vector<BlockEntry> blocks =
                Split(QString::fromLatin1(t.name), bytes, blockKB);
            // The fixture must have detected the encoding named here, or the hits would come from
            // differently decoded lines.
            ASSERT_EQ(m_encoding, t.encoding);
            // The seed depends only on the block size: 8 for 1 KB and 71 for 64 KB. Each encoding
            // therefore gets the same patterns at a given size.
            ExpressionMaker maker(static_cast<quint32>(blockKB) + 7);
            int compared = 0;
            for (int round = 0; round < 250; ++round) {
                const bool regex = round % 5 != 0;
                // The third option inverts every third round.
                const SearchOptions options{!maker.Chance(3), regex, round % 3 == 0};
                const QString pattern = regex ? maker.Make() : maker.Fixed(lines);
                const ReferenceMatcher reference(pattern, options);
                if (!reference.valid())
                    continue;
                const std::optional<std::set<std::int64_t>> expected =
                    ReferenceLines(lines, reference);
                if (!expected)
                    continue;
                const Run run = Search(pattern, options, {}, blocks);
                if (run.summary.failure)
                    continue; // too costly for the search's own limits
                ++compared;
                std::set<std::int64_t> found;
                // fileLine already counts from 1, like the reference numbers.
                for (const Hit &hit : run.hits)
                    found.insert(hit.fileLine);
                std::set<std::int64_t> want = *expected;
                // Inverted, the wanted lines are those from 1 to lines.size() without a reference
                // hit.
                if (options.invert) {
                    want.clear();
                    for (std::int64_t n = 1; n <= static_cast<std::int64_t>(lines.size()); ++n)
                        if (!expected->count(n))
                            want.insert(n);
                }
                std::vector<std::int64_t> differ;
                // The differing lines go into the failure message. found.count of the first one
                // tells whether that line was reported extra (1) or missed (0).
                std::set_symmetric_difference(found.begin(), found.end(), want.begin(), want.end(),
                                              std::back_inserter(differ));
                ASSERT_EQ(found, want)
                    << "lines told apart " << ::testing::PrintToString(differ) << " (found "
                    << (differ.empty() ? 0 : found.count(differ.front())) << ") pattern "
                    << pattern.toStdString() << (options.caseSensitive ? "" : " (any case)")
                    << (regex ? "" : " (fixed)") << (options.invert ? " (inverted)" : "");
                // The summary count must equal the listed lines, inverted or not.
                ASSERT_EQ(run.summary.linesWithHits, static_cast<std::int64_t>(want.size()));
            }
            // At least 200 of 250 rounds must be compared at each size for each encoding.
            EXPECT_GT(compared, 200);
        }
    }
}

// Lines longer than what a block reads past its end: \z, \Z, a lookahead or
// \b where the reading stops, or a repeat that reaches it, are decided as on
// the whole line (more of it is read), listed and inverted, against PCRE2
// without its JIT on each whole line.
TEST_F(SearchTest, LinesLongerThanWhatIsReadAreMatchedWhole)
{
    const auto compare = [this](const std::vector<QByteArray> &lines,
                                const std::vector<BlockEntry> &blocks, const QString &pattern) {
        // Case-sensitive expressions, listed and then inverted.
        for (const bool invert : {false, true}) {
            const SearchOptions options{true, true, invert};
            const ReferenceMatcher reference(pattern, options);
            const std::optional<std::set<std::int64_t>> hits = ReferenceLines(lines, reference);
            // These patterns must be decided on every line, or the comparison would mean nothing.
            ASSERT_TRUE(hits);
            std::set<std::int64_t> want;
            for (std::int64_t n = 1; n <= static_cast<std::int64_t>(lines.size()); ++n)
                if (hits->count(n) != (invert ? 1u : 0u))
                    want.insert(n);
            const Run run = Search(pattern, options, {}, blocks);
            // EXPECT rather than ASSERT, so every pattern and both modes report on a failure.
            EXPECT_FALSE(run.summary.failure);
            std::set<std::int64_t> found;
            for (const Hit &hit : run.hits)
                found.insert(hit.fileLine);
            EXPECT_EQ(found, want) << pattern.toStdString() << (invert ? " (inverted)" : "");
            EXPECT_EQ(run.summary.linesWithHits, static_cast<std::int64_t>(want.size()))
                << pattern.toStdString() << (invert ? " (inverted)" : "");
        }
    };
    // Each pattern depends on the line's end, a following character or a word edge, which is
    // decided wrongly if a line is cut short.
    const QStringList patterns = {
        QStringLiteral("^x+\\z"),     QStringLiteral("x\\Z"),    QStringLiteral("x$"),
        QStringLiteral("(?s)x.*\\z"), QStringLiteral("x(?!y)"),  QStringLiteral("\\bx\\b"),
        QStringLiteral("^x+y$"),      QStringLiteral("y\\z"),    QStringLiteral("x{5}z"),
        QStringLiteral("(?<=x)y"),    QStringLiteral("^[^y]+$"), QStringLiteral("xx\\b"),
    };
    {
        // xs is 3 × 65536 + 123 = 196731 bytes, three times the 64 KiB reach plus a little more.
        m_lineReach = 64 * 1024;
        const QByteArray xs(3 * 64 * 1024 + 123, 'x');
        // The x-runs end in "y", "z x" or "xy", begin with "y", or hold a "y" near the start, so
        // each pattern hits some long lines and misses others. Only the end of a line tells them
        // apart. The longest line is 590194 bytes.
        const std::vector<QByteArray> lines = {"start",
                                               xs,
                                               xs + "y",
                                               xs + "z x",
                                               xs + "xy",
                                               "y" + xs,
                                               xs + " x",
                                               "x",
                                               "xy",
                                               "a x b",
                                               xs.left(1000) + "y" + xs,
                                               xs + xs + xs + "y",
                                               "end"};
        QByteArray bytes;
        for (const QByteArray &line : lines)
            bytes += line + "\n";
        for (const int blockKB : {16, 64}) {
            SCOPED_TRACE("blocks of " + std::to_string(blockKB) + " KB");
            const std::vector<BlockEntry> blocks = Split(QStringLiteral("x.log"), bytes, blockKB);
            for (const QString &pattern : patterns)
                compare(lines, blocks, pattern);
        }
    }
    {
        // As it was met: a line of 70 MiB read 64 MiB past its block.
        m_lineReach = SearchSource{}.lineReach;
        const QByteArray line =
            QByteArray(64 * 1024 * 1024, 'x') + QByteArray(6 * 1024 * 1024, 'y');
        const std::vector<BlockEntry> blocks =
            Split(QStringLiteral("long.log"), "a\n" + line + "\nx\n", 512);
        compare({"a", line, "x"}, blocks, QStringLiteral("^x+\\z"));
    }
}

// Texts where a search used to see past its line, or past a block edge, with
// the count of lines grep -P (or pcre2grep) gives.
TEST_F(SearchTest, EachLineIsMatchedAloneWholeAcrossBlockEdges)
{
    // Byte 1023 is 'z' and byte 1024 is 'X'. At 1 KB blocks the pair sits where one block ends and
    // the next begins.
    const QByteArray longLine = QByteArray(1023, 'a') + "zXbbbb\n";
    const QByteArray chinese = "2026-12-14 ERROR Unhandled NullPointerException: 订单提交失败\n"
                               "2026-12-14 INFO ok\n";
    const struct {
        const char *name;
        QByteArray text;
        const char *pattern;
        bool caseSensitive;
        std::int64_t lines;
        // Only the cases that set regex to false search for a fixed text.
        bool regex = true;
    } cases[] = {
        {"chinese", chinese, "Unhandled \\w+Exception: \\S+失败", true, 1},
        {"nonascii", "é\nx\n", "\\S", true, 2},
        {"nonascii", "é\nx\n", "^\\W$", true, 1},
        {"nonascii", "é\nx\n", "\\D\\z", true, 2},
        {"classes", "xab\n:ab\n", "[[:alpha:]]ab", true, 1},
        {"classes", "xab\n:ab\n", "\\pLab", true, 1},
        {"accept", "ab\ncde\n", "ab(*ACCEPT)cde", true, 1},
        {"sharp s", "STRAẞE\nstrasse\n", "(?i)straße", true, 1},
        {"sharp s", "STRAẞE\nstraße\n", "straße", false, 2, false},
        {"sharp s", "STRAẞE\nstraße\n", "ße", false, 2, false},
        {"spaces", "a\nxx\nya b\n", "a\\s\\K", true, 1},
        {"spaces", "a\nxx\nya b\n", "(?<=\\s)x", true, 0},
        {"spaces", "a\nxx\nya b\n", "\\w(?=\\s)", true, 1},
        {"anchors", "foo one\nfoo two\nfoo three\n", "\\Afoo", true, 3},
        {"anchors", "foo one\nfoo two\nfoo three\n", "o\\z", true, 1},
        {"anchors", "foo one\nfoo two\nfoo three\n", "one\\z", true, 1},
        {"edge", longLine, "(?<=z)X", true, 1},
        {"edge", longLine, "(?<!z)X", true, 0},
        {"edge", longLine, "\\bX", true, 0},
        {"edge", longLine, "^a+zX", true, 1},
        // An empty hit at an empty line's end: the step after it starts the
        // next line, whatever its first byte.
        {"stray",
         "日本\n\n\x80"
         "b\n",
         "^$|\\Gb", true, 1},
        {"crlf", "alpha\r\nbeta\r\ngamma\nend", "\\r$", true, 2},
        {"crlf", "alpha\r\nbeta\r\ngamma\nend", "a$", true, 1},
        {"crlf", "alpha\r\nbeta\r\ngamma\nend", "^beta$", true, 0},
    };
    // The counter gives each case its own file name.
    int file = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.pattern);
        // Blocks of 1 KB: the long line runs over an edge.
        const std::vector<BlockEntry> blocks =
            Split(QStringLiteral("case%1.log").arg(++file), c.text, 1);
        for (const bool invert : {false, true}) {
            const Run run = Search(QString::fromUtf8(c.pattern), {c.caseSensitive, c.regex, invert},
                                   {}, blocks);
            // Counting lines with LinesOf gives four for the crlf text, whose "end" has no '\n'.
            // Inverted, the expected count is the total minus the listed one.
            const auto all = static_cast<std::int64_t>(LinesOf(c.text).size());
            EXPECT_EQ(run.summary.linesWithHits, invert ? all - c.lines : c.lines)
                << (invert ? "inverted " : "") << m_encoding.toStdString();
        }
    }
}

// Lines are handed to PCRE2 as valid UTF-8 unchecked once IsValidUtf8 says
// so: it must agree with PCRE2's own check, byte for byte.
TEST(ReferenceTest, ALineIsValidUtf8ExactlyWhenPcre2SaysSo)
{
    int code = 0;
    PCRE2_SIZE offset = 0;
    // With PCRE2_UTF, pcre2_match checks the subject's UTF-8 before matching and fails with a
    // negative code if it is not valid. The empty pattern matches any valid subject at offset 0,
    // so rc >= 0 holds exactly when the subject is valid.
    pcre2_code *empty =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(""), 0, PCRE2_UTF, &code, &offset, nullptr);
    ASSERT_NE(empty, nullptr);
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(empty, nullptr);
    const auto pcre2Valid = [&](const QByteArray &bytes) {
        const int rc = pcre2_match(empty, reinterpret_cast<PCRE2_SPTR>(bytes.constData()),
                                   static_cast<PCRE2_SIZE>(bytes.size()), 0, 0, data, nullptr);
        return rc >= 0;
    };
    const char *const pieces[] = {"a",
                                  "abcdefghijklmnop",
                                  "\xC3\xA9",
                                  "\xE4\xB8\xAD",
                                  "\xF0\x9F\x98\x80",
                                  "\xED\x9F\xBF",
                                  "\xEE\x80\x80",
                                  "\xEF\xBF\xBF",
                                  "\xF4\x8F\xBF\xBF"};
    QRandomGenerator random(8);
    for (int round = 0; round < 50000; ++round) {
        QByteArray bytes;
        // Short ones, and ones long enough to be read 32 bytes at a time.
        const int count = static_cast<int>(random.bounded(round % 2 ? 12 : 80));
        for (int k = 0; k < count; ++k) {
            // In rounds where round % 4 < 2 about one element in six is a random byte; otherwise
            // one in 200, giving long, mostly valid strings with a rare stray byte.
            if (random.bounded(round % 4 < 2 ? 6 : 200) == 0)
                bytes += static_cast<char>(random.bounded(256)); // anything, mostly not UTF-8
            else
                bytes += pieces[random.bounded(static_cast<int>(std::size(pieces)))];
        }
        ASSERT_EQ(IsValidUtf8(bytes), pcre2Valid(bytes)) << bytes.toHex().toStdString();
    }
    // Every sequence of up to three bytes, and four-byte leads with edge
    // continuations: alone, and where the wide reads meet (bytes 32 and 64).
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            // c = -1 leaves a two-byte sequence; any other value is added as a third byte. That
            // gives 256 × 256 × 6 = 393216 sequences, each tried in seven placements.
            for (const int c : {-1, 0x41, 0x80, 0x9F, 0xA0, 0xBF}) {
                QByteArray bytes;
                bytes += static_cast<char>(a);
                bytes += static_cast<char>(b);
                if (c >= 0)
                    bytes += static_cast<char>(c);
                // Alone, and with one more byte after it.
                QList<QByteArray> placed{bytes, bytes + "\x80"};
                for (const int at : {30, 31, 62, 63})
                    placed.append(QByteArray(at, 'x') + bytes + QByteArray(70 - at, 'y'));
                // 61 bytes of padding put the sequence's last byte at the end of the string, at
                // index 62 or 63.
                placed.append(QByteArray(61, 'x') + bytes); // at the very end
                for (const QByteArray &padded : placed)
                    ASSERT_EQ(IsValidUtf8(padded), pcre2Valid(padded))
                        << padded.toHex().toStdString();
            }
        }
    // The match data is freed before the code it was created from.
    pcre2_match_data_free(data);
    pcre2_code_free(empty);
}
