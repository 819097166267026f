// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

QByteArray Encoded(const QString &text, const char *encoding)
{
    return EncodeText(text, encoding);
}

const QString Chinese = QStringLiteral("大文件阅读器：日志、导出数据和电子书。第一章 开始\n");

} // namespace

TEST(DetectEncoding, FollowsByteOrderMarkThenUtf8ThenTheDetectorThenGb18030)
{
    const QString longChinese = Chinese.repeated(20);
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
    for (const auto &c : cases)
        EXPECT_EQ(DetectEncoding(c.sample), c.expected) << c.name;
}

TEST(IsUtf8, RejectsMalformedSequences)
{
    EXPECT_TRUE(IsUtf8("abc \xE4\xB8\xAD"));
    EXPECT_TRUE(IsUtf8("\xE4\xB8")); // cut at the end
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
    const QString text = QStringLiteral("ab中文字c😀d\n末尾了é");
    const char *encodings[] = {"UTF-8", "GB18030", "UTF-16LE", "UTF-16BE"};
    for (const char *encoding : encodings) {
        const QByteArray bytes = EncodeText(text, encoding);
        ASSERT_EQ(DecodeText(bytes, encoding), text) << encoding;
        const int step = QByteArray(encoding).startsWith("UTF-16") ? 2 : 1;
        for (qsizetype cut = step; cut < bytes.size(); cut += step) {
            SCOPED_TRACE(std::string(encoding) + " cut at " + std::to_string(cut));
            const QByteArray first = bytes.left(cut);
            const QByteArray second = bytes.mid(cut);
            const QString head = DecodeText(first, encoding);
            const QString tail = DecodeText(second, encoding, first);
            // The whole characters of each side, in order, with at most one U+FFFD per edge.
            QString joined = head + tail;
            const qsizetype marks = joined.count(QChar(0xFFFD));
            if (marks == 0) {
                EXPECT_EQ(joined, text);
                continue;
            }
            ASSERT_EQ(marks, 2) << joined.toStdString();
            EXPECT_TRUE(head.endsWith(QChar(0xFFFD)));
            EXPECT_TRUE(tail.startsWith(QChar(0xFFFD)));
            const QString around = head.chopped(1) + QLatin1Char('|') + tail.mid(1);
            // Dropping exactly one character of the original at the cut gives the same text.
            bool found = false;
            for (qsizetype i = 0; i < text.size() && !found; ++i) {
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
    const QByteArray bytes = QStringLiteral("中文").toUtf8();
    EXPECT_EQ(DecodeText(bytes.mid(1), "UTF-8"), QStringLiteral("\uFFFD\uFFFD文"));
    EXPECT_EQ(DecodeText(bytes.mid(1), "UTF-8", bytes.left(1)), QStringLiteral("\uFFFD文"));
    // The lead-in ends with a whole character: the stray bytes are the block's own.
    EXPECT_EQ(DecodeText(bytes.mid(1), "UTF-8", "x"), QStringLiteral("\uFFFD\uFFFD文"));
}

TEST(DecodeText, MalformedBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(DecodeText(QByteArray("a\xFF"
                                    "b"),
                         "UTF-8"),
              QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(DecodeText(QByteArray("\xEF\xBB\xBFx"), "UTF-8"), QStringLiteral("x"));
    EXPECT_EQ(DecodeText(QByteArray("\xFF\xFEx\0", 4), "UTF-16LE"), QStringLiteral("x"));
}

TEST(EncodeText, RoundTripsAndMarksWhatAnEncodingCannotHold)
{
    for (const char *encoding : {"UTF-8", "GB18030", "UTF-16LE", "UTF-16BE"})
        EXPECT_EQ(DecodeText(EncodeText(Chinese, encoding), encoding), Chinese) << encoding;
    EXPECT_EQ(EncodeText(QStringLiteral("a中b"), "ISO-8859-1"), QByteArray("a?b"));
}
