// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"
#include "text/rtf_reader.h"
#include "text/text_codec.h"
#include "view/rich_text_box.h"

#include <QTextBlock>
#include <QTextCursor>

using namespace tolvane;

namespace {

// A small document as a word processor writes it: font and colour tables,
// a style sheet, Chinese in code page 936 and as \uN, nested groups.
const QByteArray Document =
    "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"
    "{\\f1\\fswiss\\fcharset0 Arial;}}\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n"
    "{\\stylesheet{\\s0 Normal;}}{\\*\\generator Riched20 10.0;}"
    "\\viewkind4\\uc1\\pard\\f0\\fs24 \\'d6\\'d0\\'ce\\'c4 {\\b bold {\\i both}} plain\\par\n"
    "\\cf1 red\\cf0  \\ul under\\ulnone  \\f1\\fs40 big\\f0\\fs24\\par\n"
    "\\u20013?\\u25991? and {\\*\\unknowngroup hidden} \\'a3\\'a1\\tab end\\par\n"
    "}";

} // namespace

TEST(ParseRtf, ReadsTextAndFormatting)
{
    const RtfDocument doc = ParseRtf(Document);
    EXPECT_EQ(doc.text(),
              QStringLiteral("中文 bold both plain\nred under big\n中文 and  ！\tend\n"));
    // The test expects the \ansicpg936 in the header to be reported as the GB18030 codec name.
    EXPECT_EQ(doc.codePage, QByteArray("GB18030"));

    // Returns the format of the first run whose text contains the piece. A missing piece records a
    // failure and yields a default RtfFormat, so the checks that follow still run.
    const auto formatOf = [&](const QString &piece) {
        for (const RtfRun &run : doc.runs)
            if (run.text.contains(piece))
                return run.format;
        ADD_FAILURE() << piece.toStdString();
        return RtfFormat();
    };
    EXPECT_TRUE(formatOf(QStringLiteral("bold")).bold);
    EXPECT_FALSE(formatOf(QStringLiteral("bold")).italic);
    // "both" sits in a group nested inside the bold group, so it keeps bold and adds italic.
    EXPECT_TRUE(formatOf(QStringLiteral("both")).bold && formatOf(QStringLiteral("both")).italic);
    // Leaving the bold group restores the outer format, so the run starting " plain" is not bold.
    EXPECT_FALSE(formatOf(QStringLiteral(" plain")).bold);
    EXPECT_TRUE(formatOf(QStringLiteral("red")).hasColor);
    // \cf1 picks the colour table entry after the empty one at index 0, \red255\green0\blue0,
    // packed as 0xRRGGBB.
    EXPECT_EQ(formatOf(QStringLiteral("red")).rgb, 0xFF0000u);
    EXPECT_TRUE(formatOf(QStringLiteral("under")).underline);
    // \fs40 sets 40 half-points, while the first line keeps the \fs24 set in its paragraph.
    EXPECT_EQ(formatOf(QStringLiteral("big")).halfPoints, 40);
    EXPECT_EQ(formatOf(QStringLiteral("中文 ")).halfPoints, 24);
}

// Each broken input must parse without failing and give the text read up to the fault.
TEST(ParseRtf, MalformedInputGivesWhatCanBeRead)
{
    const struct {
        const char *name;
        QByteArray input;
        QString text;
    } cases[] = {
        {"cut off in a group", Document.left(Document.indexOf("plain")),
         QStringLiteral("中文 bold both ")},
        {"cut off in an escape", QByteArray("{\\rtf1 ab\\'d"), QStringLiteral("ab")},
        {"cut off in a word", QByteArray("{\\rtf1 ab\\pa"), QStringLiteral("ab")},
        {"too many closing braces", QByteArray("{\\rtf1 a}}}b"), QStringLiteral("ab")},
        {"deep nesting", QByteArray("{\\rtf1 ") + QByteArray(100000, '{') + "x",
         QStringLiteral("x")},
        {"a huge number", QByteArray("{\\rtf1 \\fs99999999999999999 a\\u99999999999 }"),
         QStringLiteral("a\uFFFF")},
        {"bad hex", QByteArray("{\\rtf1 a\\'zzb}"), QStringLiteral("ab")},
        {"half a GBK character", QByteArray("{\\rtf1\\ansicpg936 \\'d6}"),
         QStringLiteral("\uFFFD")},
    };
    // The case name is printed with any mismatch.
    for (const auto &c : cases)
        EXPECT_EQ(ParseRtf(c.input).text(), c.text) << c.name;
}

class RichTextLoadTest : public TempTest {};

TEST_F(RichTextLoadTest, TheDefaultTypeShowsRtfFormattedAndSavesItsText)
{
    WriteFile(path(QStringLiteral("doc.rtf")), Document);
    RichTextBox view;
    // LoadFile with no type argument reads the .rtf as formatted rich text.
    ASSERT_TRUE(view.LoadFile(path(QStringLiteral("doc.rtf"))));
    EXPECT_EQ(view.toPlainText(),
              QStringLiteral("中文 bold both plain\nred under big\n中文 and  ！\tend\n"));
    QTextCursor cursor(view.document());
    // With the cursor one past the start of a word, its char format is that of the word's first
    // character.
    cursor.setPosition(static_cast<int>(view.toPlainText().indexOf(QStringLiteral("bold"))) + 1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(static_cast<int>(view.toPlainText().indexOf(QStringLiteral("red"))) + 1);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(255, 0, 0));

    // Saving writes the plain text with CR LF line ends, in the GB18030 encoding the RTF declared.
    ASSERT_TRUE(view.SaveFile(path(QStringLiteral("out.txt"))));
    EXPECT_EQ(
        ReadFile(path(QStringLiteral("out.txt"))),
        EncodeText(QStringLiteral("中文 bold both plain\r\nred under big\r\n中文 and  ！\tend\r\n"),
                   "GB18030"));

    // As plain text the same file shows its markup.
    ASSERT_TRUE(view.LoadFile(path(QStringLiteral("doc.rtf")), RichTextBox::PlainText));
    // Loaded as PlainText, the raw RTF source is shown, starting with its header.
    EXPECT_TRUE(view.toPlainText().startsWith(QStringLiteral("{\\rtf1")));
}
