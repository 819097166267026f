// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"
#include "text/memory.h"
#include "text/text_codec.h"
#include "view/rich_text_box.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

using namespace tolvane;

namespace {

// path() and dir() used below come from TempTest. The one view below is reused by every loop in a
// test, so each LoadFile or LoadBytes must fully replace what the previous case left behind.
class RichTextBoxTest : public TempTest {
protected:
    RichTextBox view;
};

} // namespace

// Each case writes in.txt, loads it, saves it as plain text to out.txt and expects the very same
// bytes back. The cases keep CRLF line ends, a leading byte-order mark and bytes that decode to
// nothing valid, so the view must write its loaded bytes untouched. The last case loads with the
// RichText type but still saves plain.
TEST_F(RichTextBoxTest, AnUneditedViewSavesExactlyTheBytesItLoaded)
{
    // CRLF, a tab, CJK characters, a trailing space and U+00A0 together make any rewriting of line
    // ends or whitespace show up in the compared bytes.
    const QString text = QStringLiteral("第一行\r\nsecond line\r\n\t第三行 \u00A0end");
    const struct {
        const char *name;
        QByteArray bytes;
        int type;
    } cases[] = {
        {"UTF-8 with CRLF", text.toUtf8(), RichTextBox::PlainText},
        {"GB18030", EncodeText(text, "GB18030"), RichTextBox::PlainText},
        {"UTF-16LE with mark", QByteArray("\xFF\xFE") + EncodeText(text, "UTF-16LE"),
         RichTextBox::PlainText},
        {"malformed bytes", QByteArray("ok\xFF\xFE\x80 \xE4\xB8"), RichTextBox::PlainText},
        {"whole file, default type", text.toUtf8(), RichTextBox::RichText},
    };
    // Every case overwrites the same in.txt and out.txt, so a save that failed quietly would be
    // caught by the comparison with the new case's bytes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path(QStringLiteral("in.txt")), c.bytes);
        ASSERT_TRUE(view.LoadFile(path(QStringLiteral("in.txt")), c.type));
        ASSERT_TRUE(view.SaveFile(path(QStringLiteral("out.txt")), RichTextBox::PlainText));
        EXPECT_EQ(ReadFile(path(QStringLiteral("out.txt"))), c.bytes);
    }
}

// No LoadHints are given, so the GB18030 name reported by encoding() must come from the view's own
// detection. The CRLF is shown as a bare "\n" in the document text.
TEST_F(RichTextBoxTest, ShowsTheDecodedTextWithoutCarriageReturns)
{
    WriteFile(path(QStringLiteral("gb.txt")),
              EncodeText(QStringLiteral("中文\r\n第二行"), "GB18030"));
    ASSERT_TRUE(view.LoadFile(path(QStringLiteral("gb.txt")), RichTextBox::PlainText));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("中文\n第二行"));
    EXPECT_EQ(view.encoding(), QByteArray("GB18030"));
}

// Typed "\n" is saved as "\r\n" and the leading byte-order mark is kept, so a save after an edit
// uses the line-end style and mark of the loaded file rather than what was typed.
TEST_F(RichTextBoxTest, AnEditedViewSavesInItsEncodingWithItsLineEnds)
{
    const QString text = QStringLiteral("中文日志第一行\r\n第二行\r\n");
    WriteFile(path(QStringLiteral("gb.txt")), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    ASSERT_TRUE(view.LoadFile(path(QStringLiteral("gb.txt")), RichTextBox::PlainText));
    QTextCursor cursor(view.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("加上\n"));
    ASSERT_TRUE(view.SaveFile(path(QStringLiteral("out.txt"))));
    EXPECT_EQ(ReadFile(path(QStringLiteral("out.txt"))),
              QByteArray("\xEF\xBB\xBF") + (text + QStringLiteral("加上\r\n")).toUtf8());

    const QString gb = QStringLiteral("第一行\n第二行");
    WriteFile(path(QStringLiteral("gb.txt")), EncodeText(gb, "GB18030"));
    ASSERT_TRUE(view.LoadFile(path(QStringLiteral("gb.txt")), RichTextBox::PlainText));
    // setPlainText replaces the whole document, yet the save below still writes GB18030 with LF,
    // as in the loaded file.
    view.document()->setPlainText(gb + QStringLiteral("!"));
    ASSERT_TRUE(view.SaveFile(path(QStringLiteral("out.txt"))));
    EXPECT_EQ(ReadFile(path(QStringLiteral("out.txt"))),
              EncodeText(gb + QStringLiteral("!"), "GB18030"));
}

// Worked example: "abc中文字" is 9 bytes in GB18030 (3 ASCII, then two bytes for each CJK character).
// left(4) ends after the first byte of 中 and shows as "abc" plus one U+FFFD. mid(4) starts with
// that character's second byte. Given the four earlier bytes as the second hint field, it still
// decodes to one U+FFFD followed by "文字".
TEST_F(RichTextBoxTest, DecodesABlockWithTheEncodingOfItsFile)
{
    // An ASCII block of a GB18030 file, and the block after a character cut in two.
    const QByteArray whole = EncodeText(QStringLiteral("abc中文字"), "GB18030");
    WriteFile(path(QStringLiteral("b1")), whole.left(4));
    WriteFile(path(QStringLiteral("b2")), whole.mid(4));
    ASSERT_TRUE(view.LoadFile(path(QStringLiteral("b1")), RichTextBox::PlainText, {"GB18030", {}}));
    EXPECT_EQ(view.encoding(), QByteArray("GB18030"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("abc\uFFFD"));
    ASSERT_TRUE(view.LoadFile(path(QStringLiteral("b2")), RichTextBox::PlainText,
                              {"GB18030", whole.left(4)}));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("\uFFFD文字"));
}

// Each failure must carry an exact reason text and leave the earlier "before" content in the view.
TEST_F(RichTextBoxTest, AFailedLoadIsReportedAndKeepsTheContent)
{
    view.setPlainText(QStringLiteral("before"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder"))));
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {path(QStringLiteral("missing.txt")), QStringLiteral("文件或文件夹不存在")},
        {path(QStringLiteral("folder")), QStringLiteral("这是一个文件夹,不是文件")},
    };
    for (const auto &c : cases) {
        // Result<void> converts to false on failure; error().reason is the message shown to the
        // user.
        const Result<void> failed = view.LoadFile(c.path, RichTextBox::PlainText);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().reason, c.reason);
        EXPECT_EQ(view.toPlainText(), QStringLiteral("before"));
    }
}

// Three ways a save can fail: a missing parent folder, a target that is a folder, and a write cut
// short by the process file-size limit. The last one must leave the old file whole and no leftover
// file beside it.
TEST_F(RichTextBoxTest, AFailedSaveIsReportedAndLeavesTheOldFile)
{
    view.setPlainText(QString(5000, QLatin1Char('x')));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder"))));
    EXPECT_FALSE(view.SaveFile(path(QStringLiteral("no/such/folder.txt"))));
    EXPECT_FALSE(view.SaveFile(path(QStringLiteral("folder"))));

    const QString old = path(QStringLiteral("old.txt"));
    WriteFile(old, "the old text");
    // The limit is restored right after the save and before any assertion, because a failing
    // ASSERT returns early and would otherwise leave the limit set for the rest of the test run.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered. 1000 bytes is below the 5000 characters to be written, so
    // the write must fail partway.
    limited.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const Result<void> failed = view.SaveFile(old);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_FALSE(failed);
    EXPECT_EQ(ReadFile(old), QByteArray("the old text"));
    // QDir::Files skips "folder", so this checks that the failed save left no extra file in the
    // directory.
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files), QStringList{QStringLiteral("old.txt")});
}

TEST_F(RichTextBoxTest, AVeryLongLineIsShownInPiecesButStaysOneLine)
{
    QString line;
    // Builds "段0-段1-…" until the line holds at least 20000 UTF-16 units, well past the view's
    // piece length.
    for (int i = 0; line.size() < 20000; ++i)
        line += QStringLiteral("段%1-").arg(i);
    line += QStringLiteral("😀"); // a pair of halves near the end
    const QString text = QStringLiteral("short\n") + line + QStringLiteral("\nlast");
    WriteFile(path(QStringLiteral("long.txt")), text.toUtf8());
    ASSERT_TRUE(view.LoadFile(path(QStringLiteral("long.txt")), RichTextBox::PlainText));
    // The text has only three lines, so more than six blocks proves the middle line was split for
    // display. Text() must still join the pieces back without breaks.
    EXPECT_GT(view.document()->blockCount(), 6);
    EXPECT_EQ(view.Text(), text);

    // Copying across the pieces gives the line as it is.
    view.selectAll();
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), text);

    // A character typed at the end of the long line lands in it.
    QTextCursor cursor(view.document()->findBlockByNumber(view.document()->blockCount() - 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral("!"));
    EXPECT_EQ(view.Text(), QStringLiteral("short\n") + line + QStringLiteral("!\nlast"));

    // A new line typed inside a piece is a real line end.
    const QTextBlock firstPiece = view.document()->findBlockByNumber(1);
    const QTextBlock secondPiece = firstPiece.next();
    // Block 0 is "short", so block 1 is the first piece. Its length() counts the block separator,
    // hence the -1, and +10 reaches the tenth character of the second piece, measured from the
    // start of the line.
    const int offsetInLine = firstPiece.length() - 1 + 10;
    cursor.setPosition(secondPiece.position() + 10);
    view.setTextCursor(cursor);
    // The key goes through the widget so the view's own Return handling runs, not a direct
    // document edit.
    QTest::keyClick(&view, Qt::Key_Return);
    const QString expected = QStringLiteral("short\n") + line.left(offsetInLine) +
                             QStringLiteral("\n") + line.mid(offsetInLine) +
                             QStringLiteral("!\nlast");
    EXPECT_EQ(view.Text(), expected);
    ASSERT_TRUE(view.SaveFile(path(QStringLiteral("out.txt"))));
    EXPECT_EQ(ReadFile(path(QStringLiteral("out.txt"))), expected.toUtf8());
}

TEST_F(RichTextBoxTest, ASaveThatWouldLoseCharactersIsRefusedNamingTheFirst)
{
    // A Latin-1 file, edited to hold characters Latin-1 has not.
    const QString file = path(QStringLiteral("latin.txt"));
    WriteFile(
        file,
        "caf\xE9 cr\xE8me br\xFBl\xE9\x65 na\xEFve r\xE9sum\xE9 fa\xE7\x61\x64\x65 \xE0 la\n");
    ASSERT_TRUE(view.LoadFile(file, RichTextBox::PlainText));
    ASSERT_NE(view.encoding(), QByteArray("UTF-8"));
    QTextCursor end(view.document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("second line 中文"));
    const QString out = path(QStringLiteral("out.txt"));
    WriteFile(out, "the old text");
    const Result<void> failed = view.SaveFile(out);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().reason.contains(QStringLiteral("第 2 行的字符“中”(U+4e2d)")))
        << failed.error().reason.toStdString();
    EXPECT_EQ(ReadFile(out), QByteArray("the old text"));
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files), (QStringList{"latin.txt", "out.txt"}));
}

TEST_F(RichTextBoxTest, AReadOnlyTargetIsRefusedAndAnotherUsersFileKeepsItsOwnerAndMode)
{
    view.setPlainText(QStringLiteral("new text"));
    const QString readOnly = path(QStringLiteral("read-only.txt"));
    WriteFile(readOnly, "kept");
    // ReadOwner|ReadGroup leaves no write bit for anyone, so the view must refuse before writing.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));
    const Result<void> refused = view.SaveFile(readOnly);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, QStringLiteral("这个文件是只读的,不能覆盖"));
    EXPECT_EQ(ReadFile(readOnly), QByteArray("kept"));

    if (::geteuid() != 0)
        return; // only root can save over another user's file
    const QString theirs = path(QStringLiteral("theirs.txt"));
    WriteFile(theirs, "old");
    const QByteArray native = QFile::encodeName(theirs);
    // 65534 is used only as a user and group that differ from the root user running the test.
    ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(native.constData(), 0640), 0);
    // The check below shows that replacing the content keeps the file's owner, group and mode.
    ASSERT_TRUE(view.SaveFile(theirs));
    EXPECT_EQ(ReadFile(theirs), QByteArray("new text"));
    struct stat st {};
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A text of several million characters is shown in pieces. Right after LoadFile the view is
// loading, read-only and shows only the beginning, and a save in the meantime writes the original
// bytes. Once the event loop has run the rest, the view is editable and holds all of it with CRLF
// turned into LF. A short text loads at once.
TEST_F(RichTextBoxTest, ALongTextArrivesInPiecesTheBeginningAtOnce)
{
    QString lines;
    for (int i = 0; lines.size() < 3000000; ++i)
        lines += QStringLiteral("第 %1 行 line of a long log\r\n").arg(i);
    // One line with no line end at all, so the first piece has to be cut inside the line.
    const QString oneLine = QString(3000000, QLatin1Char('x'));
    const struct {
        const char *name;
        QByteArray bytes;
        QString text;
        bool inPieces;
    } cases[] = {
        {"UTF-8", lines.toUtf8(), lines, true},
        {"GB18030", EncodeText(lines, "GB18030"), lines, true},
        {"UTF-16LE with mark", QByteArray("\xFF\xFE") + EncodeText(lines, "UTF-16LE"), lines, true},
        {"UTF-16BE with mark", QByteArray("\xFE\xFF") + EncodeText(lines, "UTF-16BE"), lines, true},
        {"one line, cut inside", oneLine.toUtf8(), oneLine, true},
        {"a short text", QByteArray("短\r\ntext"), QStringLiteral("短\r\ntext"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("long.txt"));
        WriteFile(file, c.bytes);
        ASSERT_TRUE(view.LoadFile(file, RichTextBox::PlainText));
        EXPECT_EQ(view.loading(), c.inPieces);
        if (c.inPieces) {
            // The beginning is there at once, the view cannot be edited yet,
            // and a save meanwhile writes the whole file as it was.
            EXPECT_TRUE(view.isReadOnly());
            EXPECT_TRUE(view.toPlainText().startsWith(
                QString(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).left(40)));
            EXPECT_LT(view.toPlainText().size(), c.text.size() / 2);
            // The first piece is bounded by RichTextBox::PieceLines blocks, with one extra
            // allowed.
            EXPECT_LE(view.document()->blockCount(), RichTextBox::PieceLines + 1);
            ASSERT_TRUE(view.SaveFile(path(QStringLiteral("saved.txt"))));
            EXPECT_EQ(ReadFile(path(QStringLiteral("saved.txt"))), c.bytes);
        }
        // The 30-second deadline turns a load that never ends into a failure instead of a hang.
        // Each processEvents call runs the view's queued work for at most 10 ms.
        QDeadlineTimer deadline(30000);
        while (view.loading() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(view.isReadOnly());
        QString expected = c.text;
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // == inside EXPECT_TRUE keeps a failure from printing millions of characters; only the two
        // sizes are reported.
        EXPECT_TRUE(view.Text() == expected)
            << view.Text().size() << " characters, not " << expected.size();
    }
}

namespace {

// The lengths of the paragraphs a text is shown in, by the rule the view
// follows, applied to the whole text at once: a line longer than
// DisplayLineLimit characters in pieces of that many, a pair of halves kept
// together.
std::vector<qsizetype> ParagraphLengths(const QString &text)
{
    // Worked example, if DisplayLineLimit were 4: "abcdef" gives [4, 2], and "abcd\n" gives [4, 0]
    // with no extra empty paragraph. For "abc" followed by a surrogate pair and then "x", the high
    // surrogate reaches 4 but may not end a piece, so the cut comes after the low half: [5, 1].
    // The i + 1 < size check keeps a text that ends exactly at the limit from gaining an empty
    // trailing paragraph.
    std::vector<qsizetype> lengths{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            lengths.push_back(0);
            continue;
        }
        ++lengths.back();
        if (lengths.back() >= RichTextBox::DisplayLineLimit && i + 1 < text.size() &&
            text[i + 1] != u'\n' && !text[i].isHighSurrogate())
            lengths.push_back(0);
    }
    return lengths;
}

std::vector<qsizetype> ParagraphLengths(const QTextDocument &document)
{
    std::vector<qsizetype> lengths;
    // QTextBlock::length() counts the block separator, so one is taken off to get the characters
    // of the paragraph.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lengths.push_back(block.length() - 1);
    return lengths;
}

// Returns without a word on timeout, so callers assert loading() afterwards.
void WaitUntilLoaded(const RichTextBox &view)
{
    QDeadlineTimer deadline(60000);
    while (view.loading() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// A line of megabytes comes in pieces too, cut inside the line, and reads
// in the end as the whole file decoded at once, in the same paragraphs.
TEST_F(RichTextBoxTest, ALongLineArrivesInPiecesAndReadsAsIfDecodedWhole)
{
    // Few places to cut: characters of three and four bytes, a lone CR just
    // before an ASCII byte, and a CR LF at the end of each long line.
    QString mixed;
    // Each unit holds 3-byte and 4-byte UTF-8 characters and 0 to 6 extra 中. Every 50th unit has a
    // lone CR before an ASCII "q", and every 997th ends with CR LF, so safe cut points are rare.
    for (int i = 0; mixed.size() < 900000; ++i)
        mixed += QStringLiteral("汉字的行😀𠀀") + QString(i % 7, QChar(0x4E2D)) +
                 (i % 50 == 0 ? QStringLiteral("\rq") : QStringLiteral(",")) +
                 (i % 997 == 0 ? QStringLiteral("\r\n") : QString());
    QString chinese; // not one byte of GB18030 stands alone
    for (int i = 0; chinese.size() < 400000; ++i)
        chinese += QStringLiteral("汉字的很长的一行");
    QByteArray malformed;
    // The repeated byte groups leave UTF-8 sequences unfinished, so pieces cut near them must
    // yield the same replacement characters as decoding the whole.
    for (int i = 0; malformed.size() < 1500000; ++i)
        malformed += i % 3 == 0 ? QByteArray("\xE4\xB8z") : QByteArray("\xF0\x9F\x98\x80\xC3");
    QString japanese;
    for (int i = 0; japanese.size() < 400000; ++i)
        japanese += QStringLiteral("日本語のテキスト, ascii ");
    const struct {
        const char *name;
        QByteArray encoding;
        QByteArray bytes;
        bool cut; // else read whole: the only line, it is all there at once
    } cases[] = {
        // Cut where a paragraph is just full: the next piece starts a new one.
        {"ASCII", "UTF-8", QByteArray(1500000, 'x'), true},
        {"UTF-8", "UTF-8", mixed.toUtf8(), true},
        {"UTF-8, malformed", "UTF-8", malformed, true},
        {"GB18030", "GB18030", EncodeText(mixed, "GB18030"), true},
        {"GB18030 with no byte alone, read to its line end", "GB18030",
         EncodeText(chinese, "GB18030"), false},
        {"UTF-16LE", "UTF-16LE", EncodeText(mixed, "UTF-16LE"), true},
        {"UTF-16BE", "UTF-16BE", EncodeText(mixed, "UTF-16BE"), true},
        {"ISO-2022-JP keeps a state, read to its line end", "ISO-2022-JP",
         EncodeText(japanese, "ISO-2022-JP"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The reference is the whole byte string decoded at once, then CRLF turned into LF as the
        // view shows it.
        const QString expected =
            DecodeText(c.bytes, c.encoding).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // More than 50 display paragraphs ensures the load spans several pieces and many splits.
        ASSERT_GT(expected.size(), RichTextBox::DisplayLineLimit * 50);
        const QString file = path(QStringLiteral("long-line.txt"));
        WriteFile(file, c.bytes);
        ASSERT_TRUE(view.LoadFile(file, RichTextBox::PlainText, LoadHints{c.encoding, {}}));
        // Cases marked false are read to their line end in one go, so the view is not loading
        // after LoadFile.
        EXPECT_EQ(view.loading(), c.cut);
        WaitUntilLoaded(view);
        ASSERT_FALSE(view.loading());
        EXPECT_TRUE(view.Text() == expected);
        // Equal paragraph lengths mean the pieces were split for display exactly where a whole
        // decode would split them.
        EXPECT_EQ(ParagraphLengths(*view.document()), ParagraphLengths(expected));

        // Grown at the end of a long line: that line is read again whole.
        const qsizetype cut = c.bytes.size() * 2 / 3 & ~qsizetype{3};
        view.LoadBytes(c.bytes.left(cut), RichTextBox::PlainText, LoadHints{c.encoding, {}});
        WaitUntilLoaded(view);
        // The first part ends inside the long line, so the appended bytes must extend it, and the
        // line is reread whole rather than joined piecewise.
        ASSERT_TRUE(view.AppendBytes(c.bytes.mid(cut)));
        WaitUntilLoaded(view);
        EXPECT_TRUE(view.Text() == expected);
        EXPECT_EQ(ParagraphLengths(*view.document()), ParagraphLengths(expected));
    }
}

TEST_F(RichTextBoxTest, AFileTooBigForTheMemoryIsRefusedBeforeItIsRead)
{
    view.setPlainText(QStringLiteral("before"));
    const std::int64_t available = AvailableMemory();
    ASSERT_GT(available, 0);
    // A sparse file that would take more memory to show than there is.
    const QString file = path(QStringLiteral("huge.log"));
    // A sparse file takes almost no disk space, yet its size of available/8 plus 1 GiB is expected
    // to go beyond what the view will take on. The refusal must come from the size alone, with
    // ENOMEM and the old content kept.
    MakeSparseFile(file, available / 8 + (std::int64_t{1} << 30));
    const Result<void> refused = view.LoadFile(file, RichTextBox::PlainText);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ENOMEM);
    EXPECT_TRUE(refused.error().reason.contains(QStringLiteral("可用的")))
        << refused.error().reason.toStdString();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("before"));
}

TEST_F(RichTextBoxTest, ASaveThroughLinksReplacesTheFileTheyFinallyName)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    const QString real = path(QStringLiteral("elsewhere/real.txt"));
    WriteFile(real, "old text");
    // An absolute link to the file, and a relative link to that link.
    ASSERT_EQ(::symlink(real.toLocal8Bit().constData(),
                        path(QStringLiteral("middle")).toLocal8Bit().constData()),
              0);
    // The relative target "middle" resolves against the folder of the link itself.
    ASSERT_EQ(::symlink("middle", path(QStringLiteral("outer")).toLocal8Bit().constData()), 0);
    view.setPlainText(QStringLiteral("new text"));
    ASSERT_TRUE(view.SaveFile(path(QStringLiteral("outer"))));
    EXPECT_EQ(ReadFile(real), QByteArray("new text"));
    // Both links must still be links after the save, with only the final target rewritten.
    for (const char *link : {"middle", "outer"})
        EXPECT_TRUE(QFileInfo(path(QString::fromLatin1(link))).isSymLink()) << link;
}

TEST_F(RichTextBoxTest, ATextThatGrowsReadsAsIfLoadedWholeWhereverItWasCut)
{
    // The text has CRLF, a lone CR, a 4-byte character, a line DisplayLineLimit + 10 long that
    // splits into two paragraphs, and a last line with no line end.
    const QString text = QStringLiteral("第一行\r\nsecond\rline 𠀀 end\r\n") +
                         QString(RichTextBox::DisplayLineLimit + 10, QLatin1Char('w')) +
                         QStringLiteral("\n末尾");
    const struct {
        const char *encoding;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", text.toUtf8()},
        {"GB18030", EncodeText(text, "GB18030")},
        {"UTF-16LE", EncodeText(text, "UTF-16LE")},
    };
    for (const auto &c : cases) {
        // The whole-at-once load is the reference that every cut-and-grown load must match.
        RichTextBox whole;
        whole.LoadBytes(c.bytes, RichTextBox::PlainText, LoadHints{c.encoding, {}});
        // Every cut: in characters, in CR LF, in a 16-bit unit, in a long line.
        for (qsizetype cut = 1; cut < c.bytes.size(); cut += cut < 64 ? 1 : 97) {
            SCOPED_TRACE(std::string(c.encoding) + " cut at " + std::to_string(cut));
            view.LoadBytes(c.bytes.left(cut), RichTextBox::PlainText, LoadHints{c.encoding, {}});
            // The rest is appended in two halves. Example: 100 bytes cut at 10 gives second = 55,
            // so 45 bytes are appended, then 45 more.
            const qsizetype second = cut + (c.bytes.size() - cut) / 2;
            ASSERT_TRUE(view.AppendBytes(c.bytes.mid(cut, second - cut)));
            ASSERT_TRUE(view.AppendBytes(c.bytes.mid(second)));
            ASSERT_EQ(view.Text(), whole.Text());
            ASSERT_EQ(view.document()->blockCount(), whole.document()->blockCount());
        }
        // The view still holds the last cut's grown text, which must save back to the original
        // bytes.
        ASSERT_TRUE(view.SaveFile(path(QStringLiteral("out.txt")), RichTextBox::PlainText));
        EXPECT_EQ(ReadFile(path(QStringLiteral("out.txt"))), c.bytes);
    }
}

TEST_F(RichTextBoxTest, ATextThatGrowsKeepsTheSelectionAndNeverTakesOverEdits)
{
    view.LoadBytes("one\ntwo\nthr", RichTextBox::PlainText, LoadHints{"UTF-8", {}});
    QTextCursor selection(view.document());
    selection.setPosition(4);
    selection.setPosition(9, QTextCursor::KeepAnchor); // "two\nt", into the cut line
    view.setTextCursor(selection);
    // "ee" completes the unfinished "thr" line. The selection, which ends inside it, must keep its
    // anchor and position.
    ASSERT_TRUE(view.AppendBytes("ee\nfour\n"));
    EXPECT_EQ(view.Text(), QStringLiteral("one\ntwo\nthree\nfour\n"));
    EXPECT_EQ(view.textCursor().anchor(), 4);
    EXPECT_EQ(view.textCursor().position(), 9);

    // Edited, the view is the user's: nothing is added to it.
    QTest::keyClicks(&view, QStringLiteral("X"));
    const QString edited = view.Text();
    // A modified view refuses growth with false and leaves its text alone.
    EXPECT_FALSE(view.AppendBytes("five\n"));
    EXPECT_EQ(view.Text(), edited);
    EXPECT_TRUE(view.document()->isModified());
    // Saved, it is the text that grows, and saved again it keeps the edit.
    ASSERT_TRUE(view.SaveFile(path(QStringLiteral("saved.txt"))));
    EXPECT_FALSE(view.document()->isModified());
    ASSERT_TRUE(view.AppendBytes("six\n"));
    EXPECT_EQ(view.Text(), edited + QStringLiteral("six\n"));
    ASSERT_TRUE(view.SaveFile(path(QStringLiteral("again.txt"))));
    // The second save keeps the edit and adds the appended line, in the same encoding.
    EXPECT_EQ(ReadFile(path(QStringLiteral("again.txt"))),
              ReadFile(path(QStringLiteral("saved.txt"))) + "six\n");
}

// 3 encodings, 4 endings, 2 ways of growing and 2 typing places make 48 runs. Each checks that
// growth is refused while the edit stands and resumes once the document is unmodified again.
TEST_F(RichTextBoxTest, AnEditedTextGrowsAgainOnceTheEditIsUndoneOrSaved)
{
    // Loaded cut inside 末, a line not ended yet; typed into at the start of
    // the text or of that cut line.
    const QString text = QStringLiteral("第一行\r\nsecond 行\n末尾 line 𠀀 end\r\nafter\n");
    const struct {
        const char *encoding;
        QByteArray bytes;
    } encodings[] = {
        {"UTF-8", text.toUtf8()},
        {"GB18030", EncodeText(text, "GB18030")},
        {"UTF-16LE", QByteArray("\xFF\xFE") + EncodeText(text, "UTF-16LE")},
    };
    enum class End { Undone, Saved, SavedThenEditedAndUndone, SavedTwice };
    const char *const endNames[] = {" undone", " saved", " saved, edited, undone", " saved twice"};
    for (const auto &c : encodings) {
        // One byte past where 末's bytes start, so the first load ends inside that character.
        const qsizetype cut = c.bytes.indexOf(EncodeText(QStringLiteral("末"), c.encoding)) + 1;
        // Likewise inside 𠀀, the first place the view is asked to grow to.
        const qsizetype middle = c.bytes.indexOf(EncodeText(QStringLiteral("𠀀"), c.encoding)) + 1;
        for (const End end :
             {End::Undone, End::Saved, End::SavedThenEditedAndUndone, End::SavedTwice}) {
            for (const bool whole : {false, true}) { // AppendBytes, or Grow with the whole source
                for (const bool inCutLine : {false, true}) {
                    SCOPED_TRACE(std::string(c.encoding) + endNames[static_cast<int>(end)] +
                                 (whole ? " appended" : " grown") +
                                 (inCutLine ? " in the cut line" : " at the start"));
                    const LoadHints hints{c.encoding, {}};
                    qsizetype had = cut; // what the view was handed
                    const auto grow = [&](qsizetype to) {
                        // AppendBytes gets only the bytes after `had`, while Grow gets the whole
                        // prefix up to `to`.
                        const bool grew = whole ? view.AppendBytes(c.bytes.mid(had, to - had))
                                                : view.Grow(ByteSource::Of(c.bytes.left(to)));
                        if (grew)
                            had = to; // else the caller keeps it for later, as following does
                        return grew;
                    };
                    if (whole)
                        view.LoadBytes(c.bytes.left(cut), RichTextBox::PlainText, hints);
                    else
                        ASSERT_TRUE(view.LoadSource(ByteSource::Of(c.bytes.left(cut)), hints));
                    const auto type = [&](const QString &typed) {
                        QTextCursor at(view.document());
                        // lastBlock() is the unfinished line that the cut left open.
                        at.setPosition(inCutLine ? view.document()->lastBlock().position() : 0);
                        view.setTextCursor(at);
                        QTest::keyClicks(&view, typed);
                    };
                    type(QStringLiteral("X"));
                    const QString edited = view.Text();
                    // Growth is refused while the typed X is unsaved.
                    EXPECT_FALSE(grow(middle));
                    EXPECT_EQ(view.Text(), edited);

                    // Undone and SavedThenEditedAndUndone go back to a text that grows from the
                    // original bytes. After a save, the saved file plus the bytes not yet handed
                    // over is what the view should then hold.
                    QByteArray expected = c.bytes; // what the view then reads as
                    const QString saved = path(QStringLiteral("saved.txt"));
                    switch (end) {
                    case End::Undone: view.undo(); break;
                    case End::Saved:
                        ASSERT_TRUE(view.SaveFile(saved));
                        expected = ReadFile(saved) + c.bytes.mid(cut);
                        break;
                    case End::SavedThenEditedAndUndone:
                        ASSERT_TRUE(view.SaveFile(saved));
                        expected = ReadFile(saved) + c.bytes.mid(cut);
                        type(QStringLiteral("Y"));
                        EXPECT_FALSE(grow(middle));
                        view.undo();
                        break;
                    case End::SavedTwice:
                        ASSERT_TRUE(view.SaveFile(saved));
                        ASSERT_TRUE(grow(middle));
                        type(QStringLiteral("Y"));
                        ASSERT_TRUE(view.SaveFile(saved));
                        // Here growth reached middle before the second save, so only the bytes
                        // after middle are still to come.
                        expected = ReadFile(saved) + c.bytes.mid(middle);
                        break;
                    }
                    // Every ending must leave the document unmodified, which is what lets growth
                    // resume.
                    EXPECT_FALSE(view.document()->isModified());
                    ASSERT_TRUE(grow(middle));
                    ASSERT_TRUE(grow(c.bytes.size()));
                    // A fresh view loading the expected bytes in one go sets the text and
                    // paragraphs the grown view must match.
                    RichTextBox reference;
                    reference.LoadBytes(expected, RichTextBox::PlainText, hints);
                    EXPECT_EQ(view.Text(), reference.Text());
                    EXPECT_EQ(view.document()->blockCount(), reference.document()->blockCount());
                    ASSERT_TRUE(view.SaveFile(path(QStringLiteral("out.txt"))));
                    EXPECT_EQ(ReadFile(path(QStringLiteral("out.txt"))), expected);
                }
            }
        }
    }
}

TEST_F(RichTextBoxTest, AViewAtItsEndStaysThereAsTheTextGrows)
{
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    // The view must be shown and sized for the scroll bar and endOnView() to have real geometry.
    // processEvents lets the layout settle.
    view.resize(400, 300);
    view.show();
    view.LoadBytes(text, RichTextBox::PlainText, LoadHints{"UTF-8", {}});
    view.moveCursor(QTextCursor::End); // as Ctrl+End leaves it
    QCoreApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    // Moving the cursor to End must put the end of the text on screen before the growth starts.
    ASSERT_TRUE(view.endOnView());
    for (int i = 300; i < 320; ++i) {
        ASSERT_TRUE(view.AppendBytes("line " + QByteArray::number(i) + "\n"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.endOnView()) << i;
        // The text ends in "\n", so section -1 is empty and -2 is the last complete line.
        EXPECT_EQ(view.Text().section(QLatin1Char('\n'), -2, -2), QStringLiteral("line %1").arg(i));
    }
    // Scrolled up, it stays where the user left it.
    bar->setValue(100);
    ASSERT_TRUE(view.AppendBytes("one more\n"));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 100);
    EXPECT_FALSE(view.endOnView());
}
