// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "block_store/split_file.h"
#include "search/hit_rows.h"
#include "search/row_reader.h"
#include "search/save_results.h"
#include "search/search_job.h"
#include "search_fixture.h"
#include "test_support.h"
#include "text/line_ends.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace tolvane;

namespace {

QByteArray Encode(const QString &text, const QByteArray &encoding)
{
    QByteArray bytes = ByteOrderMark(encoding);
    if (encoding == "UTF-8")
        bytes.clear(); // UTF-8 is found without a mark
    return bytes + EncodeText(text, encoding);
}

} // namespace

TEST(MatcherTest, FindsWhatWasTypedOrTellsWhyNot)
{
    const struct {
        const char *pattern;
        SearchOptions options;
        const char *text;
        std::optional<std::pair<std::size_t, std::size_t>> match;
    } cases[] = {
        {"error", {true, false}, "no ERROR, one error", std::make_pair(14u, 19u)},
        {"error", {false, false}, "no ERROR, one error", std::make_pair(3u, 8u)},
        {"ÉTÉ", {false, false}, "un été", std::make_pair(3u, 8u)},
        {"用户", {true, false}, "a 用户登录", std::make_pair(2u, 8u)},
        {"a.c", {true, false}, "abc a.c", std::make_pair(4u, 7u)},
        {"a.c", {true, true}, "abc a.c", std::make_pair(0u, 3u)},
        {"\\d{3} ms", {true, true}, "in 12 ms, in 345 ms", std::make_pair(13u, 19u)},
        {"^b", {true, true}, "ab\nbc", std::make_pair(3u, 4u)},
        {"x", {true, false}, "abc", std::nullopt},
        {"needle",
         {true, false},
         "a needle at the end of more than sixteen bytes needle",
         std::make_pair(2u, 8u)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        const Result<Matcher> matcher = Matcher::Create(QString::fromUtf8(c.pattern), c.options);
        ASSERT_TRUE(matcher.ok());
        MatchScratch scratch(matcher.value());
        Match match;
        const FindOutcome outcome =
            matcher.value().Find(c.text, std::strlen(c.text), 0, {}, scratch, &match);
        ASSERT_EQ(outcome, c.match ? FindOutcome::Found : FindOutcome::None);
        if (c.match) {
            EXPECT_EQ(match.start, c.match->first);
            EXPECT_EQ(match.end, c.match->second);
        }
    }

    // A fixed text of tens of thousands of characters, without regard to case:
    // found whole, after a false start that matches all but its end.
    QString longText;
    for (int i = 0; longText.size() < 40000; ++i)
        longText += QStringLiteral("日志 Line %1, ").arg(i);
    const QByteArray almost = longText.toUpper().chopped(1).toUtf8() + "!";
    const QByteArray haystack = "x " + almost + " y " + longText.toLower().toUtf8() + " z";
    for (const SearchOptions options : {SearchOptions{false, false}, SearchOptions{true, false}}) {
        const Result<Matcher> matcher = Matcher::Create(longText, options);
        ASSERT_TRUE(matcher.ok()) << matcher.error().reason.toStdString();
        MatchScratch scratch(matcher.value());
        Match match;
        const QByteArray text = options.caseSensitive ? "x " + longText.toUtf8() + " z" : haystack;
        ASSERT_EQ(matcher.value().Find(text.constData(), static_cast<std::size_t>(text.size()), 0,
                                       {}, scratch, &match),
                  FindOutcome::Found);
        const std::size_t start =
            static_cast<std::size_t>(text.size() - longText.toUtf8().size() - 2);
        EXPECT_EQ(match.start, start);
        EXPECT_EQ(match.end, start + static_cast<std::size_t>(longText.toUtf8().size()));
    }

    // Told, never a crash: an empty text, an expression that does not compile.
    EXPECT_FALSE(Matcher::Create(QString(), {}).ok());
    EXPECT_FALSE(Matcher::Create(QStringLiteral("a\nb"), {true, false}).ok()); // hits lie in a line
    // Why in the user's words, then the matcher's own; a rare fault in the matcher's alone.
    const struct {
        const char *pattern;
        const char *reason;
    } faults[] = {
        {"用户(登录",
         "正则表达式有误(第 6 个字符附近):( 缺少配对的 )(missing closing parenthesis)"},
        {"a)", "正则表达式有误(第 2 个字符附近):) 没有配对的 ((unmatched closing parenthesis)"},
        {"[z-a]", "正则表达式有误(第 4 个字符附近):[] 中的范围前大后小(range out of order in "
                  "character class)"},
        {"*x", "正则表达式有误(第 1 个字符附近):重复符号前面没有可以重复的内容(quantifier does not "
               "follow a repeatable item)"},
        {"a\\", "正则表达式有误(第 3 个字符附近):表达式以单独的 \\ 结尾(\\ at end of pattern)"},
        {"(?<=a+)b", "正则表达式有误(第 1 个字符附近):向后查看 (?<= ) "
                     "的长度须固定且不太长(lookbehind assertion is not fixed length)"},
        {"\\C",
         "正则表达式有误(第 3 个字符附近):不支持 \\C(using \\C is disabled by the application)"},
        {"(?C9999)", "正则表达式有误(第 7 个字符附近):number after (?C is greater than 255"},
    };
    for (const auto &f : faults) {
        const Result<Matcher> bad = Matcher::Create(QString::fromUtf8(f.pattern), {true, true});
        ASSERT_FALSE(bad.ok()) << f.pattern;
        EXPECT_EQ(bad.error().reason, QString::fromUtf8(f.reason));
    }
}

TEST(MatcherTest, FindBytesAgreesWithASimpleSearchEverywhere)
{
    // Every needle length against every place, up to the SIMD width and past it.
    QByteArray hay(100, 'a');
    for (int len = 1; len <= 40; ++len) {
        for (int at = 0; at + len <= hay.size(); at += 7) {
            QByteArray h = hay;
            QByteArray needle(len, 'b');
            needle[0] = 'c';
            h.replace(at, len, needle);
            const char *found = FindBytes(h.constData(), static_cast<std::size_t>(h.size()),
                                          needle.constData(), static_cast<std::size_t>(len));
            ASSERT_EQ(found ? found - h.constData() : -1, h.indexOf(needle)) << len << " " << at;
        }
    }
}

// Rows come a few or millions at a time; read back they are a plain list,
// and a copy taken on the way keeps the rows it had.
TEST(HitRowsTest, RowsAppendedInAnyAmountsReadBackAsAPlainList)
{
    using Rows = std::vector<std::pair<std::int64_t, std::uint64_t>>;
    const auto each = [](const HitRows &rows) {
        Rows all;
        for (std::int64_t i = 0; i < rows.size(); ++i)
            all.emplace_back(rows.at(i).block, rows.at(i).at);
        return all;
    };
    QRandomGenerator random(11);
    HitRows rows;
    Rows expected;
    std::optional<HitRows> copy;
    Rows copied;
    std::int64_t block = 1;
    const int amounts[] = {1, 3, 65535, 1, 70000, 0, 131072, 2, 200001, 65536, 7, 300000};
    for (const int amount : amounts) {
        if (random.bounded(3) != 0)
            ++block; // else more rows of the same block
        BlockRows more{block, {}};
        for (int i = 0; i < amount; ++i)
            more.rows.push_back(random.generate64());
        rows.Append(more);
        for (const std::uint64_t at : more.rows)
            expected.emplace_back(block, at);
        if (!copy && expected.size() > 100000) {
            copy = rows;
            copied = expected;
            rows.Truncate(rows.size() - 5); // rows written again over a piece a copy shares
            expected.resize(expected.size() - 5);
        }
    }
    ASSERT_EQ(rows.size(), static_cast<std::int64_t>(expected.size()));
    EXPECT_TRUE(each(rows) == expected);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(each(*copy) == copied);
    for (std::int64_t b = 1; b <= block + 1; ++b) {
        const auto first = std::find_if(expected.begin(), expected.end(),
                                        [b](const auto &row) { return row.first == b; });
        const auto count = std::count_if(expected.begin(), expected.end(),
                                         [b](const auto &row) { return row.first == b; });
        EXPECT_EQ(rows.RowsOf(b).count, count) << b;
        if (count > 0) {
            EXPECT_EQ(rows.RowsOf(b).first, first - expected.begin()) << b;
        }
    }
}

TEST(ScanTest, HitsLieInsideOneLineAsGrepFindsThem)
{
    const struct {
        const char *pattern;
        const char *text;
        std::vector<std::pair<std::size_t, std::int64_t>> hits; // start, line
    } cases[] = {
        {"a\\sb", "a\nb\na b", {{4, 2}}},
        {"[^x]+", "ab\ncd", {{0, 0}, {3, 1}}},
        {"$", "ab\ncd", {{2, 0}, {5, 1}}},
        {"$", "ab\ncd\n", {{2, 0}, {5, 1}}},
        {"b$", "ab\ncb", {{1, 0}, {4, 1}}},
        {"o", "foo\nbar\nboo", {{1, 0}, {2, 0}, {9, 2}, {10, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        const Result<Matcher> matcher = Matcher::Create(QString::fromUtf8(c.pattern), {true, true});
        ASSERT_TRUE(matcher.ok());
        MatchScratch scratch(matcher.value());
        const std::size_t size = std::strlen(c.text);
        std::vector<std::pair<std::size_t, std::int64_t>> hits;
        ScanHits(matcher.value(), scratch, ScanText{c.text, size, 0, size, false, false}, 0,
                 [&](const ScanHit &hit) {
                     hits.emplace_back(hit.start, hit.line);
                     return true;
                 });
        EXPECT_EQ(hits, c.hits);
    }
}

// Every encoding the view shows; hits on block edges and inside lines that
// run over several blocks; characters whose bytes hold the pattern's bytes.
TEST_F(SearchTest, FindsEveryHitInEveryEncodingAsTheTextReads)
{
    const QByteArray encodings[] = {"UTF-8", "GB18030", "UTF-16LE", "UTF-16BE"};
    for (const QByteArray &encoding : encodings) {
        SCOPED_TRACE(encoding.toStdString());
        // "丂" is 81 40 in GB18030 and "䅁" is 41 41 in UTF-16: both hold the bytes of "A".
        QString text;
        for (int i = 0; text.size() < 6000; ++i) {
            text += QStringLiteral("第%1行 丂䅁 Alpha 用户A登录").arg(i);
            text += QString(i % 7, QChar(u'中'));
            text += (i % 5 == 0) ? QStringLiteral(" ") : QStringLiteral("\n");
        }
        const QByteArray bytes = Encode(text, encoding);
        const QString name = QStringLiteral("text-%1.txt").arg(QString::fromLatin1(encoding));
        const std::vector<BlockEntry> blocks = Split(name, bytes, 1);
        ASSERT_GT(blocks.size(), 5u);
        ASSERT_EQ(m_encoding, encoding);

        for (const QString &pattern :
             {QStringLiteral("A"), QStringLiteral("用户a登"), QStringLiteral("中中中中中中")}) {
            SCOPED_TRACE(pattern.toStdString());
            const std::vector<Expected> expected = Reference(bytes, pattern, Qt::CaseInsensitive);
            const Run run = Search(pattern, {false, false}, {}, blocks);
            ASSERT_EQ(run.hits.size(), expected.size());
            EXPECT_EQ(run.summary.hitCount, static_cast<std::int64_t>(expected.size()));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const Hit &hit = run.hits[i];
                const Expected &want = expected[i];
                SCOPED_TRACE(i);
                EXPECT_EQ(hit.fileLine, want.fileLine);
                const std::int64_t block = want.offset / 1024 + 1;
                ASSERT_EQ(hit.at.block, block); // where it starts
                const BlockEntry &entry = blocks[static_cast<std::size_t>(block - 1)];
                EXPECT_EQ(hit.at.line, want.fileLine - 1 - entry.linesBefore);
                EXPECT_EQ(hit.length, pattern.size());
                // The column as the block is shown on its own.
                const QByteArray blockBytes = bytes.mid(entry.offset, entry.length);
                const QByteArray leadIn =
                    entry.offset > 0 ? bytes.mid(entry.offset - 8, 8) : QByteArray();
                QString shown =
                    DecodeText(blockBytes.left(want.offset - entry.offset), encoding, leadIn);
                const qsizetype lineStart = shown.lastIndexOf(QLatin1Char('\n')) + 1;
                EXPECT_EQ(hit.at.column, shown.size() - lineStart);
                EXPECT_TRUE(hit.text.contains(pattern, Qt::CaseInsensitive) ||
                            want.lineText.size() > 300);
            }
        }
    }
}

// A text that can overlap itself is counted as grep -o counts it, from each
// line's start, however the block edges cut the line, in every encoding.
TEST_F(SearchTest, AHitThatCanOverlapItselfIsCountedOnceAcrossABlockEdge)
{
    QRandomGenerator random(5);
    QString text;
    for (int line = 0; line < 60; ++line) {
        const int length = random.bounded(1, 2000);
        for (int i = 0; i < length; ++i) {
            const int pick = random.bounded(16);
            text += pick < 11 ? u'a' : pick < 13 ? u'b' : u'中';
        }
        text += u'\n';
    }
    const struct {
        QByteArray encoding;
        QByteArray bytes;
    } files[] = {
        {"UTF-8", text.toUtf8()},
        {"GB18030", EncodeText(text, "GB18030")},
        {"UTF-16LE", QByteArray("\xFF\xFE") + EncodeText(text, "UTF-16LE")},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.encoding.toStdString());
        const std::vector<BlockEntry> blocks = Split(QStringLiteral("runs.log"), file.bytes, 1);
        ASSERT_EQ(m_encoding, file.encoding);
        for (const QString &pattern :
             {QStringLiteral("aa"), QStringLiteral("aaa"), QStringLiteral("abab"),
              QStringLiteral("中中"), QString(74, u'a')}) {
            SCOPED_TRACE(pattern.toStdString());
            const std::vector<Expected> expected =
                Reference(file.bytes, pattern, Qt::CaseSensitive);
            for (const bool regex : {false, true}) {
                const Run run = Search(pattern, {true, regex}, {}, blocks);
                EXPECT_EQ(run.summary.hitCount, static_cast<std::int64_t>(expected.size()));
            }
        }
    }
}

// An expression that is costly on every line, with no hit: stopping it ends
// it between lines, not after the whole file (which takes tens of seconds).
// The bound only tells a stop from a search run to its end.
TEST_F(SearchTest, ACostlyExpressionIsStoppedBetweenLines)
{
    QByteArray bytes;
    for (int line = 0; line < 20000; ++line)
        bytes += QByteArray(20, 'a') + "b\n";
    const std::vector<BlockEntry> blocks = Split(QStringLiteral("costly.log"), bytes, 64);
    const Result<Matcher> matcher = Matcher::Create(QStringLiteral("^(a+)+$"), {true, true});
    ASSERT_TRUE(matcher.ok());
    SearchJob job({}, matcher.value(), Source(), blocks, true);
    job.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(job.running());
    QElapsedTimer stopping;
    stopping.start();
    job.Stop();
    EXPECT_LT(stopping.elapsed(), 3000);
    EXPECT_FALSE(job.running());
}

// Inverted, a search finds each line without a hit, whole, once, in the
// block where it starts: lines that run over block edges, empty lines, CR LF
// lines and a last line without a line end, in every encoding.
TEST_F(SearchTest, InvertedItFindsEachLineWithoutAHitWhole)
{
    QString text;
    for (int i = 0; i < 300; ++i) {
        QString line = QStringLiteral("line %1 用户").arg(i);
        if (i % 7 == 0)
            line += QStringLiteral(" needle");
        if (i % 11 == 0)
            line += QString(200 + i, QLatin1Char('.')); // runs over a block edge
        if (i % 13 == 0)
            line.clear();
        text += line + (i % 5 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    }
    text += QStringLiteral("no line end, no hit");
    for (const QByteArray &encoding :
         {QByteArray("UTF-8"), QByteArray("GB18030"), QByteArray("UTF-16LE")}) {
        SCOPED_TRACE(encoding.constData());
        const QByteArray bytes = Encode(text, encoding);
        const std::vector<BlockEntry> blocks = Split(QStringLiteral("inv.log"), bytes, 1);
        ASSERT_GT(blocks.size(), 4u);
        const Run run = Search(QStringLiteral("NEEDLE"), {false, false, true}, {}, blocks);
        const QStringList lines = text.split(QLatin1Char('\n'));
        std::vector<std::pair<std::int64_t, QString>> expected;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (!lines[i].contains(QStringLiteral("needle")))
                expected.emplace_back(
                    i + 1, lines[i].endsWith(QLatin1Char('\r')) ? lines[i].chopped(1) : lines[i]);
        ASSERT_EQ(run.hits.size(), expected.size());
        EXPECT_EQ(run.summary.hitCount, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(run.summary.linesWithHits, static_cast<std::int64_t>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Hit &hit = run.hits[i];
            SCOPED_TRACE(expected[i].first);
            EXPECT_EQ(hit.fileLine, expected[i].first);
            EXPECT_EQ(hit.at.column, 0);
            EXPECT_EQ(hit.length, expected[i].second.size());
            EXPECT_TRUE(expected[i].second.startsWith(hit.text.left(280)));
            // It belongs to the block where it starts.
            const BlockEntry &entry = blocks[static_cast<std::size_t>(hit.at.block - 1)];
            EXPECT_GT(hit.fileLine, entry.linesBefore);
            EXPECT_LE(hit.fileLine, entry.linesBefore + entry.lineEnds + 1);
        }
        // Saved as they stand in the file: its encoding, CR LF, the mark that begins it.
        QByteArray want;
        for (const auto &[line, shown] : expected) {
            const QString &whole = lines[line - 1];
            want += (line == 1 && encoding != "UTF-8" ? ByteOrderMark(encoding) : QByteArray()) +
                    EncodeText(whole + QLatin1Char('\n'), encoding);
        }
        const QString saved = path(QStringLiteral("saved.txt"));
        const SaveSummary summary =
            Save(QStringLiteral("NEEDLE"), {false, false, true}, run.rows, blocks, saved);
        EXPECT_FALSE(summary.failure);
        EXPECT_TRUE(ReadFile(saved) == want);
    }
}

// Bad input for a list: a 100 MB line with a hit at each end, no hit at all,
// and a hit on each of 20 million lines. Each is listed as it is and saved
// whole; the saved file replaces nothing until it is complete.
TEST_F(SearchTest, HostileTextsAreListedAndSavedWhole)
{
    {
        const QByteArray longLine = "needle" + QByteArray(100 * 1024 * 1024, 'a') + "needle";
        const std::vector<BlockEntry> blocks =
            Split(QStringLiteral("long.log"), longLine + "\ntail\n", 512);
        ASSERT_GT(blocks.size(), 190u);
        const Run hits = Search(QStringLiteral("needle"), {true, false}, {}, blocks);
        ASSERT_EQ(hits.hits.size(), 2u);
        EXPECT_EQ(hits.hits[0].at.block, 1);
        EXPECT_EQ(hits.hits[1].at.block, static_cast<std::int64_t>(blocks.size()));
        EXPECT_EQ(hits.hits[0].fileLine, 1);
        EXPECT_EQ(hits.hits[1].fileLine, 1);
        EXPECT_EQ(hits.summary.linesWithHits, 1);
        const QString saved = path(QStringLiteral("saved.txt"));
        const SaveSummary summary =
            Save(QStringLiteral("needle"), {true, false}, hits.rows, blocks, saved);
        EXPECT_FALSE(summary.failure);
        EXPECT_EQ(summary.lines, 1);
        EXPECT_TRUE(ReadFile(saved) == longLine + "\n"); // the line once, whole

        const Run inverted = Search(QStringLiteral("needle"), {true, false, true}, {}, blocks);
        ASSERT_EQ(inverted.hits.size(), 1u);
        EXPECT_EQ(inverted.hits[0].text, QStringLiteral("tail"));
        EXPECT_FALSE(
            Save(QStringLiteral("needle"), {true, false, true}, inverted.rows, blocks, saved)
                .failure);
        EXPECT_EQ(ReadFile(saved), QByteArray("tail\n"));

        const Run none = Search(QStringLiteral("absent"), {true, false}, {}, blocks);
        EXPECT_EQ(none.rows.size(), 0);
        EXPECT_EQ(none.summary.hitCount, 0);
        EXPECT_FALSE(none.summary.failure);
    }
    {
        // Inverted: lines of megabytes, one with its only hit at its far end
        // (past what a block reads on), one with none.
        const QByteArray withHit = QByteArray(3 * 1024 * 1024, 'a') + "needle";
        const QByteArray without = QByteArray(3 * 1024 * 1024 + 77, 'b');
        const QByteArray text = "short\n" + withHit + "\n" + without + "\ntail needle\nlast";
        const std::vector<BlockEntry> blocks = Split(QStringLiteral("lines.log"), text, 512);
        const Run run = Search(QStringLiteral("needle"), {true, false, true}, {}, blocks);
        ASSERT_EQ(run.hits.size(), 3u);
        EXPECT_EQ(run.hits[0].fileLine, 1);
        EXPECT_EQ(run.hits[1].fileLine, 3);
        EXPECT_EQ(run.hits[2].fileLine, 5);
        EXPECT_EQ(run.summary.linesWithHits, 3);
        const QString saved = path(QStringLiteral("lines.txt"));
        EXPECT_FALSE(
            Save(QStringLiteral("needle"), {true, false, true}, run.rows, blocks, saved).failure);
        EXPECT_TRUE(ReadFile(saved) == "short\n" + without + "\nlast\n");
        // F3 from the first line passes over the second the same way.
        SearchRequest step;
        step.kind = SearchRequest::Next;
        step.from = TextPosition{1, 0, 1};
        const Run next = Search(QStringLiteral("needle"), {true, false, true}, step, blocks);
        ASSERT_TRUE(next.summary.found);
        EXPECT_EQ(next.summary.found->fileLine, 3);
    }
    {
        QByteArray many;
        many.reserve(40'000'000);
        for (int i = 0; i < 20'000'000; ++i)
            many += "x\n";
        const std::vector<BlockEntry> blocks = Split(QStringLiteral("many.log"), many, 512);
        const Run run = Search(QStringLiteral("x"), {true, false}, {}, blocks, true, {}, false);
        EXPECT_EQ(run.summary.hitCount, 20'000'000);
        ASSERT_EQ(run.rows.size(), 20'000'000);
        EXPECT_EQ(run.rows.at(19'999'999).block, static_cast<std::int64_t>(blocks.size()));
        const QString saved = path(QStringLiteral("many.txt"));
        const SaveSummary summary =
            Save(QStringLiteral("x"), {true, false}, run.rows, blocks, saved);
        EXPECT_FALSE(summary.failure);
        EXPECT_EQ(summary.lines, 20'000'000);
        EXPECT_TRUE(ReadFile(saved) == many);
    }
}

// Last in this file: it starts grep (a fork), and ThreadSanitizer, running
// the whole program, misreads the locks of any split made after one.
// Lines with hits counted, listed and saved as grep finds and writes them,
// and the lines without as grep -v does: byte for byte, CR LF lines, empty
// lines and a last line without a line end too.
// A list goes on with a text that grows: a search from the start of the
// last line searched before (cut short anywhere: inside a line, inside a
// character, inside a line over block edges), in place of the rows of that
// line, lists and counts what a search of the whole text does. Blocks and a
// text searched whole, in every encoding, inverted too.
TEST_F(SearchTest, ASearchFromTheLastLineSearchedGoesOnAsIfTheWholeTextWasSearched)
{
    QString text;
    for (int i = 0; i < 90; ++i) {
        QString line = QStringLiteral("line %1 用户").arg(i);
        if (i % 4 == 0)
            line += QStringLiteral(" needle");
        if (i % 9 == 0) // over block edges, hits on either side
            line += QStringLiteral(" needle") + QString(300 + 5 * i, QLatin1Char('.')) +
                    QStringLiteral("needle, needle and a tail");
        if (i % 13 == 0)
            line.clear();
        text += line + (i % 5 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    }
    text += QStringLiteral("the last line, no line end, needle");
    const struct {
        const char *pattern;
        SearchOptions options;
    } cases[] = {
        {"needle", {false, false, false}},
        {"needle$|^$", {false, true, false}},
        {"needle", {false, false, true}},
    };
    for (const QByteArray &encoding :
         {QByteArray("UTF-8"), QByteArray("GB18030"), QByteArray("UTF-16LE")}) {
        const QByteArray bytes = Encode(text, encoding);
        const std::vector<BlockEntry> split = Split(QStringLiteral("full.log"), bytes, 1);
        ASSERT_EQ(m_encoding, encoding);
        const QString full = m_source;
        BlockIndex index;
        for (const BlockEntry &entry : split)
            index.Append(entry);
        const LineUnit unit = LineUnitOf(encoding);
        const std::int64_t lastOfAll = index.LineEnds() + 1;
        std::vector<qsizetype> cuts;
        for (qsizetype cut = 4; cut < bytes.size(); cut += 151)
            cuts.push_back(cut);
        for (const qsizetype edge : {1024, 2048, 3072})
            cuts.push_back(edge);
        // Inside a hit, and just after it: the line may or may not go on.
        const QByteArray needle = EncodeText(QStringLiteral("needle"), encoding);
        for (qsizetype at = bytes.indexOf(needle); at >= 0; at = bytes.indexOf(needle, at + 1)) {
            cuts.push_back(at + 4);
            cuts.push_back(at + needle.size());
        }
        for (const bool whole : {false, true}) {
            for (const auto &c : cases) {
                SCOPED_TRACE(encoding.toStdString() + (whole ? " whole " : " blocks ") + c.pattern +
                             (c.options.invert ? " -v" : ""));
                const QString pattern = QString::fromUtf8(c.pattern);
                const auto useFull = [&] {
                    m_source = full;
                    m_wholeText = whole ? bytes : QByteArray();
                    return whole ? std::vector<BlockEntry>{WholeTextEntry(bytes.size())} : split;
                };
                const Run all = Search(pattern, c.options, {}, useFull());
                ASSERT_GT(all.summary.hitCount, 10);
                for (qsizetype cut : cuts) {
                    if (unit != LineUnit::Byte)
                        cut &= ~qsizetype{1};
                    SCOPED_TRACE(cut);
                    const QByteArray part = bytes.left(cut);
                    std::vector<BlockEntry> partBlocks{WholeTextEntry(part.size())};
                    m_wholeText = part;
                    if (!whole) {
                        m_wholeText = QByteArray();
                        partBlocks = Split(QStringLiteral("part.log"), part, 1);
                        m_encoding = encoding; // a part may read as another
                    }
                    const Run before = Search(pattern, c.options, {}, partBlocks);
                    ASSERT_TRUE(before.summary.lastBlock);
                    const BlockEntry &end = *before.summary.lastBlock;
                    EXPECT_EQ(end.offset + end.length, part.size());
                    SearchRequest on;
                    std::int64_t lastLine = 0;
                    if (whole) {
                        lastLine = CountLineEnds(part.constData(),
                                                 static_cast<std::size_t>(part.size()), 0, unit) +
                                   1;
                        on.from = TextPosition{0, lastLine - 1, 0};
                    } else {
                        lastLine = end.linesBefore + end.lineEnds + 1;
                        const std::int64_t block =
                            lastLine > 1 ? index.BlockOfLineEnd(lastLine - 1) : 1;
                        on.from =
                            TextPosition{block, lastLine - 1 - index.Block(block).linesBefore, 0};
                    }
                    const Run after = Search(pattern, c.options, on, useFull());
                    const LineTally &tally = before.summary.lastLine;
                    const bool again = tally.line == lastLine && tally.hits > 0;
                    EXPECT_EQ(before.summary.hitCount - (again ? tally.hits : 0) +
                                  after.summary.hitCount,
                              all.summary.hitCount);
                    EXPECT_EQ(before.summary.linesWithHits - (again ? 1 : 0) +
                                  after.summary.linesWithHits,
                              all.summary.linesWithHits);
                    const auto rowsOf = [](const HitRows &rows) {
                        std::vector<std::pair<std::int64_t, std::uint64_t>> each;
                        for (std::int64_t i = 0; i < rows.size(); ++i)
                            each.emplace_back(rows.at(i).block, rows.at(i).at);
                        return each;
                    };
                    const auto listedBefore = rowsOf(before.rows);
                    HitRows rows = before.rows;
                    if (again)
                        rows.Truncate(rows.size() - tally.listed);
                    for (std::int64_t i = 0; i < after.rows.size(); ++i)
                        rows.Append(BlockRows{after.rows.at(i).block, {after.rows.at(i).at}});
                    EXPECT_EQ(rowsOf(before.rows), listedBefore); // a copy keeps its rows
                    ASSERT_EQ(rows.size(), all.rows.size());
                    for (std::int64_t i = 0; i < rows.size(); ++i) {
                        EXPECT_EQ(rows.at(i).block, all.rows.at(i).block) << i;
                        EXPECT_EQ(rows.at(i).at, all.rows.at(i).at) << i;
                    }
                    // What a search that goes on after this one counts again: the
                    // hits on the text's last line.
                    const LineTally atEnd = after.summary.lastLine.line > 0 ? after.summary.lastLine
                                            : again                         ? LineTally{}
                                                                            : tally;
                    const LineTally wanted = all.summary.lastLine;
                    EXPECT_EQ(atEnd.line == lastOfAll, wanted.line == lastOfAll);
                    if (wanted.line == lastOfAll) {
                        EXPECT_EQ(atEnd.hits, wanted.hits);
                        EXPECT_EQ(atEnd.listed, wanted.listed);
                    }
                }
            }
        }
    }
}

TEST_F(SearchTest, CountsListsAndSavesLinesAsGrepDoes)
{
    QByteArray bytes;
    for (int i = 0; i < 4000; ++i)
        bytes += QStringLiteral("2026-12-13 %1 INFO user=u%2 took %3 ms 用户%4%5")
                     .arg(i % 3 ? QStringLiteral("GET") : QStringLiteral("POST"))
                     .arg(i % 97)
                     .arg(i * 7 % 1000)
                     .arg(i % 11)
                     .arg(i % 17 == 0 ? QStringLiteral("\r\n\n") : QStringLiteral("\n"))
                     .toUtf8();
    // Letters that fold with ASCII ones (KELVIN SIGN, LONG S), and bytes that are not UTF-8.
    bytes += "a \xe2\x84\xaa"
             "ey and a po\xc5\xbf"
             "t, \xff\xfe info \xc3 user=u1\n";
    bytes += "POST without a line end";
    const std::vector<BlockEntry> blocks = Split(QStringLiteral("app.log"), bytes, 4);
    const struct {
        const char *pattern;
        bool regex;
        const char *grepFlag;
        bool caseless = false;
    } cases[] = {
        {"POST", false, "-F"},
        {"user=u9", false, "-F"},
        {"用户1", false, "-F"},
        {"absent from the file", false, "-F"},
        {"took [0-9]{3} ms", true, "-P"},
        {"^2026.*u(1|2)\\b", true, "-P"},
        {"\\s用户\\d$", true, "-P"},
        // Found through a literal every hit holds, without regard to case too.
        {"post", false, "-F", true},
        {"Info User=U1", false, "-F", true},
        {"(?i)post.*user=u1", true, "-P"},
        {"INFO user=u\\d{2} took", true, "-P", true},
        {"took [0-9]{3} ms user=u", true, "-P"},
        {"GET{1,} INFO user=u{1}2{0,9}", true, "-P"},
        {"(?:GET|POST) INFO u?ser=u1[0-9] took", true, "-P"},
        {"\\x75ser=u\\x{31}\\d took (\\d)\\g{-1}?", true, "-P"},
        {"took (\\d+) ms 用户1", true, "-P"},
        {"u(1|2)3 took", true, "-P"},
        {"(?i)key", true, "-P"},
        {"(?i)post", true, "-P"},
        {"\\x{212A}EY", true, "-P", true},
    };
    const QString saved = path(QStringLiteral("saved.txt"));
    for (const auto &c : cases) {
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(std::string(c.pattern) + (invert ? " -v" : ""));
            QProcess grep;
            grep.setProcessEnvironment([] {
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
                return env;
            }());
            QStringList arguments{QString::fromLatin1(c.grepFlag), QString::fromUtf8(c.pattern),
                                  m_source};
            if (invert)
                arguments.prepend(QStringLiteral("-v"));
            if (c.caseless)
                arguments.prepend(QStringLiteral("-i"));
            arguments.prepend(QStringLiteral("-a")); // the line that is not UTF-8 is text too
            grep.start(QStringLiteral("grep"), arguments);
            ASSERT_TRUE(grep.waitForFinished());
            const QByteArray out = grep.readAllStandardOutput();
            const SearchOptions options{!c.caseless, c.regex, invert};
            const Run run = Search(QString::fromUtf8(c.pattern), options, {}, blocks);
            EXPECT_EQ(run.summary.linesWithHits, out.count('\n'));
            EXPECT_FALSE(run.summary.failure);
            if (run.rows.size() == 0)
                continue; // nothing to save: the window offers no saving
            const SaveSummary summary =
                Save(QString::fromUtf8(c.pattern), options, run.rows, blocks, saved);
            EXPECT_FALSE(summary.failure);
            EXPECT_EQ(summary.lines, out.count('\n'));
            EXPECT_TRUE(ReadFile(saved) == out);
        }
    }
}
