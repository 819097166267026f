// SPDX-License-Identifier: GPL-3.0-or-later
// What the view shows and saves is what the file holds: every byte it cannot
// read, every CR and separator inside a line, every line's own line end.
#include "test_support.h"
#include "text/line_ends.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"
#include "view/rich_text_box.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using namespace tolvane;

namespace {

// The bytes of `decoded` written back: the text encoded, the raw bytes put back.
QByteArray Rebuild(const DecodedText &decoded, const QByteArray &encoding)
{
    QByteArray out;
    TextEncoder encoder(encoding);
    qsizetype from = 0;
    for (const RawBytes &raw : decoded.raw) {
        encoder.Append(QStringView(decoded.text).sliced(from, raw.at - from), out);
        out += raw.bytes;
        from = raw.at + 1;
    }
    encoder.Append(QStringView(decoded.text).sliced(from), out);
    return out;
}

// Where each line of `bytes` starts, as the block index counts line ends.
std::vector<qsizetype> LineStarts(const QByteArray &bytes, const QByteArray &encoding,
                                  qsizetype from)
{
    std::vector<qsizetype> starts{from};
    const LineUnit unit = LineUnitOf(encoding);
    for (qsizetype at = from;;) {
        const std::int64_t past = PastLineEnd(bytes.constData() + at, bytes.size() - at, at, unit);
        if (past < 0)
            return starts;
        at += static_cast<qsizetype>(past);
        starts.push_back(at);
    }
}

const char *const Encodings[] = {"UTF-8", "GB18030", "UTF-16LE", "UTF-16BE"};

// Texts that the view's own rules would change: lone CRs (a progress bar in a
// log), mixed line ends, separators, the view's frame marks, no-break spaces.
const QString Awkward = QStringLiteral("(Reading database ... 5%\r(Reading database ... 50%\r\n"
                                       "第二行\u2028同一行\u2029还是同一行\uFDD0\uFDD1\n"
                                       "\r\r\n\u00A0tab\there\r\nlast line, no line end\r");

// Bytes no encoding reads, dropped into an encoded text at byte `at`.
QByteArray WithBadBytes(QByteArray bytes, const QByteArray &encoding)
{
    const bool utf16 = encoding.startsWith("UTF-16");
    bytes.insert(utf16 ? 4 : 3, utf16 ? QByteArray("\x00\xDC", 2) : QByteArray("\xFF\x80"));
    bytes.append(utf16 ? QByteArray("\x3D\xD8", 2) : QByteArray("\xE9")); // cut by the end
    return bytes;
}

QByteArray RandomBytes(QRandomGenerator &random, qsizetype size)
{
    // Mostly text-like, with line ends, CRs and high bytes often.
    static const char pick[] = "ab \r\n\r\n\x80\xE4\xB8\xAD\xD6\xD0\x81\x30\x00\xFF\xFE\xD8\xDC";
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = random.bounded(3) == 0 ? static_cast<char>(random.bounded(256))
                                   : pick[random.bounded(static_cast<int>(sizeof pick - 1))];
    return bytes;
}

} // namespace

TEST(Decode, EveryByteItCannotReadIsKeptToBeWrittenBack)
{
    QRandomGenerator random(17);
    for (const char *encoding : Encodings) {
        std::vector<QByteArray> inputs{WithBadBytes(EncodeText(Awkward, encoding), encoding)};
        for (int i = 0; i < 200; ++i)
            inputs.push_back(RandomBytes(random, random.bounded(1, 64)));
        for (const QByteArray &bytes : inputs) {
            const DecodedText decoded = Decode(bytes, encoding, "x");
            ASSERT_EQ(Rebuild(decoded, encoding), bytes)
                << encoding << ": " << bytes.toHex(' ').toStdString();
            for (const RawBytes &raw : decoded.raw)
                EXPECT_EQ(decoded.text[raw.at], QChar(0xFFFD));
        }
    }
}

class FaithfulViewTest : public TempTest {
protected:
    RichTextBox view;

    void Load(const QByteArray &bytes, const QByteArray &encoding)
    {
        view.LoadBytes(bytes, RichTextBox::PlainText, LoadHints{encoding, {}});
        while (view.loading())
            QCoreApplication::processEvents();
    }
    QByteArray Saved()
    {
        const QString out = path(QStringLiteral("out.txt"));
        const Result<void> saved = view.SaveFile(out);
        EXPECT_TRUE(saved) << (saved ? std::string() : saved.error().reason.toStdString());
        return ReadFile(out);
    }
};

// For any bytes, in any encoding: the view has exactly the file's lines;
// saved after an edit that changes nothing, it gives the same bytes; one
// character typed at the start of a line changes only that character's bytes.
TEST_F(FaithfulViewTest, ATypedCharacterChangesOnlyItsOwnBytes)
{
    QRandomGenerator random(18);
    const QString typed = QStringLiteral("字");
    for (const char *encoding : Encodings) {
        const QByteArray bom = ByteOrderMark(encoding);
        std::vector<std::pair<std::string, QByteArray>> inputs{
            {"awkward", WithBadBytes(EncodeText(Awkward, encoding), encoding)},
            {"awkward with a mark", bom + EncodeText(Awkward, encoding)},
            {"a long line",
             EncodeText(QStringLiteral("x\ry").repeated(5000) + QStringLiteral("\n😀end"),
                        encoding)},
        };
        for (int i = 0; i < 30; ++i)
            inputs.emplace_back("random " + std::to_string(i),
                                RandomBytes(random, random.bounded(1, 400)));
        for (const auto &[name, bytes] : inputs) {
            SCOPED_TRACE(std::string(encoding) + ", " + name + ": " +
                         bytes.left(80).toHex(' ').toStdString());
            Load(bytes, encoding);
            const qsizetype start = bytes.startsWith(bom) ? bom.size() : 0;
            const std::vector<qsizetype> lines = LineStarts(bytes, encoding, start);
            ASSERT_EQ(view.lineCount(), static_cast<qint64>(lines.size()));

            view.document()->setModified(true);
            ASSERT_EQ(Saved(), bytes);

            for (const std::size_t line : {std::size_t{0}, lines.size() / 2, lines.size() - 1}) {
                Load(bytes, encoding);
                QTextCursor cursor(view.document());
                cursor.setPosition(view.PositionOf({static_cast<qint64>(line), 0}));
                cursor.insertText(typed);
                const qsizetype at = lines[line];
                EXPECT_EQ(Saved(), bytes.left(at) + EncodeText(typed, encoding) + bytes.mid(at))
                    << "line " << line;
            }
        }
    }
}

TEST_F(FaithfulViewTest, StandInsShowWhatTheLineHoldsAndTypingBesideThemIsPlainText)
{
    Load("progress 5%\rprogress 50%\r\xE9 done\n", "UTF-8");
    EXPECT_EQ(view.lineCount(), 2);
    EXPECT_EQ(view.document()->firstBlock().text(),
              QStringLiteral("progress 5%\u21B5progress 50%\u21B5\uFFFD done"));
    EXPECT_EQ(view.Text(), QStringLiteral("progress 5%\rprogress 50%\r\uFFFD done\n"));

    // Typed just after a stand-in: a character of its own, in the text's own look.
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(12);
    view.setTextCursor(cursor);
    QTest::keyClicks(&view, "\r"); // a real CR key press is a new line...
    view.document()->undo();       // ...taken back
    QTest::keyClicks(&view, "X");
    EXPECT_FALSE(view.textCursor().charFormat().foreground().color() == QColor(0x60, 0x60, 0xC0));
    EXPECT_EQ(Saved(), QByteArray("progress 5%\rXprogress 50%\r\xE9 done\n"));
}

TEST_F(FaithfulViewTest, TypedAtTheStartBeforeAStandInIsPlainText)
{
    // The block starts with the end of a character cut at its edge: one stand-in.
    const QByteArray whole = EncodeText(QStringLiteral("中文"), "GB18030");
    view.LoadBytes(whole.mid(1), RichTextBox::PlainText, LoadHints{"GB18030", whole.left(1)});
    ASSERT_TRUE(view.document()->firstBlock().text().startsWith(QChar(0xFFFD)));
    QTest::keyClicks(&view, "Z");
    EXPECT_FALSE(view.document()->firstBlock().begin().fragment().charFormat().hasProperty(
        QTextFormat::ForegroundBrush));
    EXPECT_EQ(Saved(), "Z" + whole.mid(1));
}

TEST_F(FaithfulViewTest, ANewLineTakesTheFilesMostCommonLineEnd)
{
    // Two CR LF lines and one LF line: Enter on the LF line ends its first half with CR LF.
    Load("one\r\ntwo\r\nthree four\nfive", "UTF-8");
    QTextCursor cursor(view.document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::NextWord);
    view.setTextCursor(cursor);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(Saved(), QByteArray("one\r\ntwo\r\nthree \r\nfour\nfive"));
    view.undo();
    EXPECT_EQ(Saved(), QByteArray("one\r\ntwo\r\nthree four\nfive"));
}

TEST_F(FaithfulViewTest, NoCharacterIsCutBetweenThePiecesOfALongText)
{
    // U+12800's first half is D80A: a 0x0A byte where a piece would end.
    const QString text = QString(RichTextBox::LoadPiece / 2, QLatin1Char('a')) +
                         QString::fromUcs4(U"\U00012800 after\nnext line");
    for (const char *encoding : {"UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(encoding);
        Load(EncodeText(text, encoding), encoding);
        EXPECT_EQ(view.Text(), text);
    }
}
