// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// Wraps EncodeText so the case table below can build its samples in a named encoding inline.
QByteArray Encoded(const QString &text, const char *encoding)
{
    return EncodeText(text, encoding);
}

// Shared by the detection and round-trip tests; where a sample has to be long, it is repeated
// twenty times.
const QString Chinese = QStringLiteral("大文件阅读器：日志、导出数据和电子书。第一章 开始\n");

} // namespace

TEST(DetectEncoding, FollowsByteOrderMarkThenUtf8ThenTheDetectorThenGb18030)
{
    // Twenty copies give the UTF-8, cut and GB18030 rows a sample long enough to judge by, not a
    // few characters.
    const QString longChinese = Chinese.repeated(20);
    // `name` goes into each failure message so the failing row can be told apart; `expected` is
    // compared with the name DetectEncoding returns.
    const struct {
        const char *name;
        QByteArray sample;
        QByteArray expected;
    } cases[] = {
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBFhello"), "UTF-8"},
        {"UTF-16LE mark", QByteArray("\xFF\xFEh\0i\0", 6), "UTF-16LE"},
        {"UTF-16BE mark", QByteArray("\xFE\xFF\0h\0i", 6), "UTF-16BE"},
        {"UTF-16LE without a mark", Encoded(QStringLiteral("2024-01-01 开始\r\n"), "UTF-16LE"),
         "UTF-16LE"},
        {"UTF-16BE without a mark", Encoded(QStringLiteral("log line 日志\n"), "UTF-16BE"),
         "UTF-16BE"},
        {"a few zero bytes in UTF-8", QByteArray("a\0b\0c\0d\0 and then a long line of text\n", 38),
         "UTF-8"},
        {"plain ASCII", QByteArray("2024-01-01 12:00 started\n"), "UTF-8"},
        {"empty", QByteArray(), "UTF-8"},
        {"UTF-8 Chinese", longChinese.toUtf8(), "UTF-8"},
        {"UTF-8 cut by the sample's end", longChinese.toUtf8().chopped(1), "UTF-8"},
        {"a UTF-8 log with a stray Latin-1 and a stray GBK byte",
         longChinese.toUtf8() + "caf\xE9 \xD6\n" + longChinese.toUtf8(), "UTF-8"},
        {"Latin-1 with a few accents", "caf\xE9 cr\xE8me br\xFBl\xE9\x65 d\xE9j\xE0 vu",
         "ISO-8859-1"},
        {"GB18030 Chinese", Encoded(longChinese, "GB18030"), "GB18030"},
        {"Shift_JIS Japanese",
         Encoded(
             QStringLiteral("これは日本語のテキストです。ログファイルを読みます。").repeated(20),
             "SHIFT_JIS"),
         "SHIFT_JIS"},
    };
    // EXPECT, not ASSERT, so every row is checked and reported even after an earlier one fails.
    for (const auto &c : cases)
        EXPECT_EQ(DetectEncoding(c.sample), c.expected) << c.name;
}

TEST(IsUtf8, RejectsMalformedSequences)
{
    EXPECT_TRUE(IsUtf8("abc \xE4\xB8\xAD"));
    EXPECT_TRUE(IsUtf8("\xE4\xB8")); // cut at the end
    // The same two lead bytes followed by more bytes are refused: an unfinished character is let
    // pass only at the very end of the sample.
    EXPECT_FALSE(IsUtf8("\xE4\xB8 x"));
    EXPECT_FALSE(IsUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(IsUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(IsUtf8("\xF5\x80\x80\x80")); // beyond U+10FFFF
    EXPECT_FALSE(IsUtf8("\xD6\xD0\xCE\xC4")); // GB18030 中文
}

// A text cut into two blocks at every byte: each block shows its own whole
// characters, and the character cut in two shows as one U+FFFD at each edge.
TEST(DecodeText, ACharacterCutAtABlockEdgeSpoilsOnlyThatEdge)
{
    // Mixes ASCII, CJK, a character outside the BMP (a surrogate pair in QString) and an accented
    // letter, so the cuts fall inside sequences of several lengths in each encoding.
    const QString text = QStringLiteral("ab中文字c😀d\n末尾了é");
    const char *encodings[] = {"UTF-8", "GB18030", "UTF-16LE", "UTF-16BE"};
    for (const char *encoding : encodings) {
        const QByteArray bytes = EncodeText(text, encoding);
        // ASSERT, because if the whole text does not decode, every check on its cut halves would
        // fail for no useful reason.
        ASSERT_EQ(DecodeText(bytes, encoding), text) << encoding;
        // UTF-16 is cut only at even offsets, so a cut never splits a two-byte code unit.
        const int step = QByteArray(encoding).startsWith("UTF-16") ? 2 : 1;
        for (qsizetype cut = step; cut < bytes.size(); cut += step) {
            SCOPED_TRACE(std::string(encoding) + " cut at " + std::to_string(cut));
            const QByteArray first = bytes.left(cut);
            const QByteArray second = bytes.mid(cut);
            const QString head = DecodeText(first, encoding);
            // The first half is passed as the lead-in, the bytes before this block, so the decoder
            // can see which character the block starts inside.
            const QString tail = DecodeText(second, encoding, first);
            // The whole characters of each side, in order, with at most one U+FFFD per edge.
            QString joined = head + tail;
            const qsizetype marks = joined.count(QChar(0xFFFD));
            // With no mark, the cut fell between characters and the halves must join into the text
            // exactly.
            if (marks == 0) {
                EXPECT_EQ(joined, text);
                continue;
            }
            ASSERT_EQ(marks, 2) << joined.toStdString();
            EXPECT_TRUE(head.endsWith(QChar(0xFFFD)));
            EXPECT_TRUE(tail.startsWith(QChar(0xFFFD)));
            // The two marks become one '|'. The loop then replaces each character of the original
            // with '|' in turn, and one of them must give this string; in the example that is
            // text.left(2) + "|" + text.mid(3).
            const QString around = head.chopped(1) + QLatin1Char('|') + tail.mid(1);
            // Dropping exactly one character of the original at the cut gives the same text.
            bool found = false;
            for (qsizetype i = 0; i < text.size() && !found; ++i) {
                // A high surrogate starts a pair, so the emoji is dropped whole, never as half a
                // pair.
                const qsizetype len = text[i].isHighSurrogate() ? 2 : 1;
                if (text.left(i) + QLatin1Char('|') + text.mid(i + len) == around)
                    found = true;
            }
            EXPECT_TRUE(found) << around.toStdString();
        }
    }
}

TEST(DecodeText, WithoutALeadInBytesThatFinishNoCharacterAreEachMarked)
{
    // Six bytes, three for each character; mid(1) therefore begins with two stray bytes of the
    // first character.
    const QByteArray bytes = QStringLiteral("中文").toUtf8();
    // With no lead-in, each of the two stray bytes gets its own mark.
    EXPECT_EQ(DecodeText(bytes.mid(1), "UTF-8"), QStringLiteral("\uFFFD\uFFFD文"));
    // With the first byte as the lead-in, the two stray bytes are taken as the rest of one cut
    // character and give a single mark.
    EXPECT_EQ(DecodeText(bytes.mid(1), "UTF-8", bytes.left(1)), QStringLiteral("\uFFFD文"));
    // The lead-in ends with a whole character: the stray bytes are the block's own.
    EXPECT_EQ(DecodeText(bytes.mid(1), "UTF-8", "x"), QStringLiteral("\uFFFD\uFFFD文"));
}

TEST(DecodeText, MalformedBytesBecomeReplacementCharacters)
{
    // The literal is split so the hex escape does not run into the "b".
    EXPECT_EQ(DecodeText(QByteArray("a\xFF"
                                    "b"),
                         "UTF-8"),
              QStringLiteral("a\uFFFDb"));
    // A byte order mark is dropped from the decoded text.
    EXPECT_EQ(DecodeText(QByteArray("\xEF\xBB\xBFx"), "UTF-8"), QStringLiteral("x"));
    // The length of 4 is given because the literal holds a zero byte, which would otherwise end
    // it.
    EXPECT_EQ(DecodeText(QByteArray("\xFF\xFEx\0", 4), "UTF-16LE"), QStringLiteral("x"));
}

TEST(EncodeText, RoundTripsAndMarksWhatAnEncodingCannotHold)
{
    // Round-trips only in encodings that can hold every character of the sample.
    for (const char *encoding : {"UTF-8", "GB18030", "UTF-16LE", "UTF-16BE"})
        EXPECT_EQ(DecodeText(EncodeText(Chinese, encoding), encoding), Chinese) << encoding;
    // ISO-8859-1 cannot hold 中, which is written as '?'.
    EXPECT_EQ(EncodeText(QStringLiteral("a中b"), "ISO-8859-1"), QByteArray("a?b"));
}

namespace {

// Decoded, then written back as saving writes it: the text encoded, the raw
// bytes put back in their places.
QByteArray WrittenBack(const DecodedText &decoded, const char *encoding)
{
    QByteArray bytes;
    // Append adds to `bytes`; starting from an empty array gives exactly this text's bytes.
    TextEncoder(encoding).Append(decoded.text, decoded.raw, bytes);
    return bytes;
}

QByteArray WrittenBack(QByteArrayView bytes, const char *encoding)
{
    // Decodes with no lead-in, as for bytes read in one piece from the start of a file.
    return WrittenBack(Decode(bytes, encoding), encoding);
}

// Takes ints so the loops below can make any byte value, zero among them; each value the tests
// pass lies in 0..255 and fits in a char.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

// Keeps only each piece's bytes, so a case's expectation can be a plain list of byte arrays.
std::vector<QByteArray> RawOf(const DecodedText &decoded)
{
    std::vector<QByteArray> raw;
    for (const RawBytes &piece : decoded.raw)
        raw.push_back(piece.bytes);
    return raw;
}

// Where `back` first differs from `bytes`, with the bytes there, for a message.
std::string FirstDifference(const QByteArray &bytes, const QByteArray &back)
{
    // Stops at the first mismatch or at the end of the shorter array; when one is a prefix of the
    // other, `at` is the shorter one's length.
    qsizetype at = 0;
    while (at < bytes.size() && at < back.size() && bytes[at] == back[at])
        ++at;
    // Shows 12 bytes of each side, starting 4 bytes before the difference (or at 0), so the
    // context around it is visible.
    return "at " + std::to_string(at) + ": read " +
           bytes.mid(std::max<qsizetype>(0, at - 4), 12).toHex(' ').toStdString() + ", written " +
           back.mid(std::max<qsizetype>(0, at - 4), 12).toHex(' ').toStdString();
}

} // namespace

// Two byte sequences that iconv reads as one character: the one it writes
// back is the character, the other is kept as its bytes.
TEST(Decode, KeepsAsBytesWhatTheEncodingWouldWriteBackOtherwise)
{
    const struct {
        const char *name;
        const char *encoding;
        QByteArray bytes;
        QString text;
        std::vector<QByteArray> raw;
        // Empty unless a case is a block that follows earlier text.
        QByteArray leadIn = {};
    } cases[] = {
        {"GB18030 four bytes for 𠂇 among text",
         "GB18030",
         EncodeText(QStringLiteral("日志 "), "GB18030") + "\x95\x32\x90\x31 ok\n",
         QStringLiteral("日志 \uFFFD ok\n"),
         {"\x95\x32\x90\x31"}},
        {"GB18030 two bytes for 𠂇", "GB18030", "\xFE\x51", QStringLiteral("\U00020087"), {}},
        {"GB18030 the other five, back to back",
         "GB18030",
         "\x95\x32\x90\x33\x95\x32\x97\x30\x95\x36\xB9\x37\x96\x30\xBA\x35\x96\x35\xB6\x30",
         QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"),
         {"\x95\x32\x90\x33", "\x95\x32\x97\x30", "\x95\x36\xB9\x37", "\x96\x30\xBA\x35",
          "\x96\x35\xB6\x30"}},
        {"GB18030 those bytes across characters",
         "GB18030",
         "\xB0\x95\x32\x90\x31\x81\x30",
         QStringLiteral("皶2\U000104EC"),
         {}},
        {"GB18030 at the start of a later block",
         "GB18030",
         "\x95\x32\x90\x31\xFE\x51",
         QStringLiteral("\uFFFD\U00020087"),
         {"\x95\x32\x90\x31"},
         "line\n"},
        {"Big5 十 of the symbols",
         "BIG5",
         "\xA4\xE9\xA2\xCC\xA4\x51",
         QStringLiteral("日\uFFFD十"),
         {"\xA2\xCC"}},
        {"Big5 卅 of the symbols and box lines",
         "BIG5",
         "\xA2\xCE\xA4\xCA\xF9\xF9\xA2\xA4",
         QStringLiteral("\uFFFD卅\uFFFD═"),
         {"\xA2\xCE", "\xF9\xF9"}},
        {"Big5 those bytes across characters",
         "BIG5",
         "\xA4\xA2\xCC\x40",
         QStringLiteral("丐坨"),
         {}},
        {"Big5 cut by the end after one",
         "BIG5",
         "\xA2\xCC\xA4",
         QStringLiteral("\uFFFD\uFFFD"),
         {"\xA2\xCC", "\xA4"}},
        {"CP932 NEC's ≒ and the usual one",
         "CP932",
         "a\x87\x90=\x81\xE0",
         QStringLiteral("a\uFFFD=≒"),
         {"\x87\x90"}},
        {"CP932 NEC's 纊 and IBM's",
         "CP932",
         "\xED\x40\xFA\x5C",
         QStringLiteral("\uFFFD纊"),
         {"\xED\x40"}},
        {"CP932 three ￢, one written back",
         "CP932",
         "\xEE\xF9\xFA\x54\x81\xCA\r\n",
         QStringLiteral("\uFFFD\uFFFD￢\r\n"),
         {"\xEE\xF9", "\xFA\x54"}},
        {"CP932 ⅰ twice", "CP932", "\xEE\xEF\xFA\x40", QStringLiteral("\uFFFDⅰ"), {"\xEE\xEF"}},
        {"CP932 after a byte that starts no character",
         "CP932",
         "\x85\x87\x90",
         QStringLiteral("\uFFFD\uFFFD"),
         {"\x85", "\x87\x90"}},
        {"CP932 those bytes across characters",
         "CP932",
         "\x81\x87\x90\x40",
         QStringLiteral("∞拭"),
         {}},
        {"GB18030 those bytes across characters, and 𠂇",
         "GB18030",
         "\xB0\x95\x32\x90\x31\x81\x30\xFE\x51",
         QStringLiteral("皶2\U000104EC\U00020087"),
         {}},
        {"Big5 those bytes across characters, and 十",
         "BIG5",
         "\xA4\xA2\xCC\x40\xA4\x51",
         QStringLiteral("丐坨十"),
         {}},
        {"CP932 those bytes across characters, and ≒",
         "CP932",
         "\x81\x87\x90\x40\x81\xE0",
         QStringLiteral("∞拭≒"),
         {}},
        {"CP932 after わ, and one",
         "CP932",
         "\x82\xED\x82\xA0\x87\x90",
         QStringLiteral("わあ\uFFFD"),
         {"\x87\x90"}},
        {"CP932 after a byte that starts no character, and one after わ",
         "CP932",
         "\x85\xED\x40\x82\xED\x40",
         QStringLiteral("\uFFFD\uFFFDわ@"),
         {"\x85", "\xED\x40"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedText decoded = Decode(c.bytes, c.encoding, c.leadIn);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(RawOf(decoded), c.raw);
        // Compared as hex so a failure prints readable bytes; this checks that the raw pieces
        // return to exactly their old places.
        EXPECT_EQ(WrittenBack(decoded, c.encoding).toHex(' '), c.bytes.toHex(' '));
    }
}

// Every sequence of one and two bytes, alone and back to back; and in GB18030
// every four-byte one. Back to back, sequences run across each other and
// across the edge of the blocks the text is read in.
TEST(Decode, EverySequenceIsWrittenBackAsItWasRead)
{
    const struct {
        const char *encoding;
        int length;
    } cases[] = {
        {"GB18030", 2}, {"GB18030", 4}, {"BIG5", 2}, {"CP950", 2},  {"CP932", 2},  {"SHIFT_JIS", 2},
        {"EUC-JP", 2},  {"EUC-KR", 2},  {"GBK", 2},  {"EUC-TW", 2}, {"CP1252", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + ", " + std::to_string(c.length) + " bytes");
        QByteArray alone;
        QByteArray backToBack;
        // `alone` ends each sequence with '\n'; `backToBack` joins them directly, so one
        // sequence's last byte can pair with the next one's first.
        const auto add = [&](QByteArrayView sequence) {
            alone += sequence;
            alone += '\n';
            backToBack += sequence;
        };
        if (c.length == 2) {
            // 65,536 two-byte sequences, so backToBack is 131,072 bytes.
            for (int first = 0; first < 256; ++first)
                for (int second = 0; second < 256; ++second)
                    add(Bytes({first, second}));
        } else {
            // 126 × 10 × 126 × 10 = 1,587,600 four-byte sequences, 6,350,400 bytes back to back.
            for (int first = 0x81; first <= 0xFE; ++first)
                for (int second = '0'; second <= '9'; ++second)
                    for (int third = 0x81; third <= 0xFE; ++third)
                        for (int fourth = '0'; fourth <= '9'; ++fourth)
                            add(Bytes({first, second, third, fourth}));
        }
        const QByteArray aloneBack = WrittenBack(alone, c.encoding);
        EXPECT_TRUE(aloneBack == alone) << FirstDifference(alone, aloneBack);
        QByteArray blocksBack;
        // An odd block size puts the edges inside sequences. For two-byte sequences, 65,537 is the
        // second byte of sequence 32,768 (bytes 65,536 and 65,537).
        const qsizetype block = 65537;
        for (qsizetype at = 0; at < backToBack.size(); at += block) {
            // At most the last 64 bytes before this block; empty for the first block.
            const QByteArrayView tail =
                QByteArrayView(backToBack).first(at).last(std::min<qsizetype>(at, 64));
            // LeadInStart picks where the lead-in begins within that tail; a negative result is
            // clamped, so the whole tail is used.
            const QByteArrayView leadIn =
                tail.sliced(std::max<qsizetype>(0, LeadInStart(tail, c.encoding)));
            // The last block is shorter, ending at the end of the buffer.
            const QByteArrayView bytes =
                QByteArrayView(backToBack).sliced(at, std::min(block, backToBack.size() - at));
            // Each block is decoded with its own lead-in and written back alone, so a byte lost or
            // doubled at an edge shows in the joined result.
            blocksBack += WrittenBack(Decode(bytes, c.encoding, leadIn), c.encoding);
        }
        EXPECT_TRUE(blocksBack == backToBack) << FirstDifference(backToBack, blocksBack);
    }
}
