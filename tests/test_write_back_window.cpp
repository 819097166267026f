// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "block_store/block_names.h"
#include "document/document.h"
#include "document/write_back_record.h"
#include "main_window/follow_view.h"
#include "main_window/write_back_view.h"
#include "main_window_fixture.h"
#include "view/rich_text_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <thread>

using namespace tolvane;

namespace {

class WriteBackWindowTest : public MainWindowTest {
protected:
    RichTextBox *view() const { return find<RichTextBox>(QStringLiteral("txtBox")); }
    WriteBackView *writeBack() const { return find<WriteBackView>(QStringLiteral("writeBack")); }
    void recordChoices()
    {
        auto boxes = std::make_unique<RecordingBoxes>(&shown, &saveAnswers);
        boxes->setChoices(&choices);
        window->setMessageBoxes(std::move(boxes));
    }
    void save() { find<QPushButton>(QStringLiteral("cmdSaveFile"))->click(); }
    // Inserts `text` at the start of line `line` (from 0) of the view.
    void insertAtLine(int line, const QString &text)
    {
        QTextCursor cursor(view()->document()->findBlockByNumber(line));
        cursor.insertText(text);
    }
    // Waits for the write-back, then for the split of the file it wrote.
    void waitForWriteBack()
    {
        ASSERT_TRUE(runUntil([this] { return !writeBack()->running(); }));
        QCoreApplication::processEvents();
        waitForSplit();
    }
    // The blocks are those a fresh split of `file` in blocks of `blockBytes` makes.
    void expectBlocksOf(const QString &name, const QByteArray &file, qsizetype blockBytes)
    {
        const BlockIndex &index = window->blockIndex();
        ASSERT_EQ(index.Count(), (file.size() + blockBytes - 1) / blockBytes);
        std::int64_t lines = 0;
        for (std::int64_t n = 1; n <= index.Count(); ++n) {
            const QByteArray cut = file.mid((n - 1) * blockBytes, blockBytes);
            EXPECT_EQ(ReadFile(BlockPath(dir(), name, n)), cut) << "block " << n;
            EXPECT_EQ(index.Block(n).offset, (n - 1) * blockBytes);
            EXPECT_EQ(index.Block(n).lineEnds, cut.count('\n')) << "block " << n;
            EXPECT_EQ(index.Block(n).linesBefore, lines);
            lines += cut.count('\n');
        }
    }
    // The window shown and active, for keys to reach it.
    void activate()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Ctrl+Shift+S, as the user writes back, and the wait for it and the blocks cut again.
    void writeBackByKey()
    {
        QTest::keyClick(view(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        waitForWriteBack();
        viewText();
    }
    // What the view holds as bytes: unedited, the bytes it was loaded from.
    QByteArray viewBytes() const
    {
        const Result<QByteArray> bytes = view()->ContentBytes();
        return bytes.ok() ? bytes.value() : QByteArray("(unreadable)");
    }
    static bool IsInformation(const Shown &s, const char *part)
    {
        return !s.warning && !s.question && s.text.contains(QString::fromUtf8(part));
    }

    std::deque<int> choices; // answers to questions other than "save the edits?"
};

TEST_F(WriteBackWindowTest, SavingOntoTheOpenedFileAsksAndWritesTheBlockBackInItsPlace)
{
    const QByteArray original = ReadFile(makeTextFile(QStringLiteral("app.log"), 5000));
    ASSERT_TRUE(RunShell(dir(), "ln -s app.log link.log && ln app.log hard.log && echo ok")
                    .startsWith("ok"));
    const struct {
        const char *what;
        QString target; // the name the save dialog is answered with
    } names[] = {
        {"the same path", path(QStringLiteral("app.log"))},
        {"a link to it", path(QStringLiteral("link.log"))},
        {"a hard link", path(QStringLiteral("hard.log"))},
        {"a relative name", QStringLiteral("./app.log")},
    };
    enum Answer { WriteBack, OtherName, Cancel };
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir()));
    for (const auto &name : names) {
        for (const Answer answer : {WriteBack, OtherName, Cancel}) {
            SCOPED_TRACE(std::string(name.what) + ", answer " + std::to_string(answer));
            WriteFile(path(QStringLiteral("app.log")), original); // in place: the links stay
            makeWindow(1);
            recordChoices();
            open(path(QStringLiteral("app.log")));
            blockButton(2)->click();
            insertAtLine(2, QStringLiteral("新增 "));
            // The block's bytes, the edit inserted where line 2 of the block begins.
            const QByteArray block = original.mid(1024, 1024);
            const qsizetype lineStart = block.indexOf('\n', block.indexOf('\n') + 1) + 1;
            const QByteArray edited = block.left(lineStart) + "新增 " + block.mid(lineStart);
            const QByteArray expected = original.left(1024) + edited + original.mid(2048);

            answers.push_back(name.target);
            if (answer == OtherName)
                answers.push_back(path(QStringLiteral("copy.log")));
            choices.push_back(answer);
            save();
            ASSERT_GE(shown.size(), 1u);
            EXPECT_TRUE(shown[0].question);
            EXPECT_TRUE(shown[0].text.contains(QStringLiteral("写回原文件中它的位置")));
            switch (answer) {
            case WriteBack:
                waitForWriteBack();
                EXPECT_EQ(ReadFile(path(QStringLiteral("app.log"))), expected);
                EXPECT_EQ(ReadFile(path(QStringLiteral("hard.log"))), expected);
                EXPECT_TRUE(QFileInfo(path(QStringLiteral("link.log"))).isSymLink());
                expectBlocksOf(QStringLiteral("app.log"), expected, 1024);
                ASSERT_EQ(shown.size(), 2u);
                EXPECT_TRUE(IsInformation(shown[1], "成功"));
                // The view is the block as it is now, saved.
                EXPECT_FALSE(view()->document()->isModified());
                EXPECT_EQ(window->document().shown(), 2);
                EXPECT_EQ(strip()->marked(), 2);
                break;
            case OtherName:
                EXPECT_EQ(ReadFile(path(QStringLiteral("app.log"))), original);
                EXPECT_EQ(ReadFile(path(QStringLiteral("copy.log"))), edited);
                EXPECT_FALSE(view()->document()->isModified());
                break;
            case Cancel:
                EXPECT_EQ(ReadFile(path(QStringLiteral("app.log"))), original);
                EXPECT_TRUE(view()->document()->isModified());
                EXPECT_EQ(shown.size(), 1u);
                break;
            }
            view()->document()->setModified(false);
            window.reset();
            shown.clear();
            answers.clear();
            choices.clear();
        }
    }
    QDir::setCurrent(here);
}

TEST_F(WriteBackWindowTest, WritingTheSameBlockBackAgainWorksFromTheBlockAsItNowStands)
{
    // Each edit is made twice, written back after each, without another block pressed
    // between: the second works from the block as the first left it.
    enum Edit { Type, Delete };
    const struct {
        const char *what;
        Edit edit;
        const char *first, *second; // typed, or as many characters deleted
        bool changedByAnother;      // appended to by another program first: 仍然写回
    } cases[] = {
        {"grown", Type, "AB", "C", false},
        {"shrunk", Delete, "abc", "de", false},
        {"grown, the file changed meanwhile", Type, "AB", "C", true},
        {"shrunk, the file changed meanwhile", Delete, "abc", "de", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        makeWindow(1);
        recordChoices();
        activate();
        const QString file = makeTextFile(QStringLiteral("app.log"), 5000);
        open(file);
        blockButton(2)->click();
        viewText();
        if (c.changedByAnother) {
            RunShell(dir(), "echo appended by another program >> app.log");
            choices = {0}; // 仍然写回
        }
        QByteArray expected = ReadFile(file);
        // The edit at block 2's start, spliced into the bytes the way a user means it.
        const auto edit = [&](const char *text) {
            QTest::keyClick(view(), Qt::Key_Home, Qt::ControlModifier);
            if (c.edit == Type) {
                QTest::keyClicks(view(), QString::fromLatin1(text));
                expected.insert(1024, text);
            } else {
                for (std::size_t i = 0; i < std::strlen(text); ++i)
                    QTest::keyClick(view(), Qt::Key_Delete);
                expected.remove(1024, static_cast<qsizetype>(std::strlen(text)));
            }
        };

        edit(c.first);
        writeBackByKey();
        ASSERT_EQ(ReadFile(file), expected);
        expectBlocksOf(QStringLiteral("app.log"), expected, 1024);
        // The view is block 2 as it is cut now, not the text typed; nothing to save.
        EXPECT_EQ(window->document().shown(), 2);
        EXPECT_FALSE(view()->document()->isModified());
        EXPECT_EQ(viewBytes(), expected.mid(1024, 1024));

        edit(c.second);
        writeBackByKey();
        EXPECT_EQ(ReadFile(file), expected);
        expectBlocksOf(QStringLiteral("app.log"), expected, 1024);
        EXPECT_EQ(viewBytes(), expected.mid(1024, 1024));
        // Closing asks nothing: what is on view is in the file.
        const std::size_t told = shown.size();
        EXPECT_TRUE(window->close());
        EXPECT_EQ(shown.size(), told);
        window.reset();
        shown.clear();
        choices.clear();
    }
}

TEST_F(WriteBackWindowTest, AfterAWriteBackTheViewKeepsItsPlaceInTheBlockCutAgain)
{
    makeWindow(64);
    recordChoices();
    activate();
    const QString file = makeTextFile(QStringLiteral("app.log"), 300 * 1024);
    QByteArray expected = ReadFile(file);
    open(file);
    blockButton(2)->click();
    viewText();
    const int line = 700;
    view()->setTextCursor(QTextCursor(view()->document()->findBlockByNumber(line)));
    view()->centerCursor();
    QTest::keyClicks(view(), QStringLiteral("AB"));
    // Where the view's line 700 begins in the file: after the block's 700th line end.
    const QByteArray block = expected.mid(64 * 1024, 64 * 1024);
    qsizetype at = -1;
    for (int n = 0; n < line; ++n)
        at = block.indexOf('\n', at + 1);
    const qsizetype place = 64 * 1024 + at + 1;
    expected.insert(place, "AB");
    const int scrolled = view()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    writeBackByKey();
    ASSERT_EQ(ReadFile(file), expected);
    EXPECT_FALSE(view()->document()->isModified());
    EXPECT_EQ(viewBytes(), expected.mid(64 * 1024, 64 * 1024));
    EXPECT_EQ(view()->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(view()->textCursor().blockNumber(), line);
    EXPECT_EQ(view()->textCursor().positionInBlock(), 2);
    // Typed on where the cursor was.
    QTest::keyClicks(view(), QStringLiteral("C"));
    expected.insert(place + 2, "C");
    writeBackByKey();
    EXPECT_EQ(ReadFile(file), expected);
    EXPECT_EQ(viewBytes(), expected.mid(64 * 1024, 64 * 1024));
    EXPECT_EQ(view()->textCursor().blockNumber(), line);
}

TEST_F(WriteBackWindowTest, OnlyTheBlocksFromTheEditedOneOnAreCutAgainAndNoneIsLeftOver)
{
    makeWindow(1);
    recordChoices();
    const QString file = makeTextFile(QStringLiteral("app.log"), 5000);
    const QByteArray original = ReadFile(file);
    open(file);
    ASSERT_EQ(window->blockIndex().Count(), 5);
    const auto inode = [this](int n) {
        struct stat st {};
        ::stat(QFile::encodeName(BlockPath(dir(), QStringLiteral("app.log"), n)).constData(), &st);
        return st.st_ino;
    };
    const auto block1 = inode(1);
    blockButton(3)->click();
    viewText();
    // Most of block 3 deleted: the file loses a block.
    QTextCursor cursor(view()->document());
    cursor.setPosition(0);
    cursor.setPosition(view()->document()->characterCount() - 20, QTextCursor::KeepAnchor);
    const QByteArray removed =
        cursor.selectedText().replace(QChar::ParagraphSeparator, '\n').toUtf8();
    ASSERT_GT(removed.size(), 904);
    cursor.removeSelectedText();
    writeBack()->WriteBackShown();
    waitForWriteBack();
    ASSERT_TRUE(runUntil([this] { return strip()->pending() == 0; }));

    QByteArray expected = original;
    expected.remove(2048, removed.size());
    ASSERT_EQ(ReadFile(file), expected);
    expectBlocksOf(QStringLiteral("app.log"), expected, 1024);
    EXPECT_FALSE(QFileInfo::exists(BlockPath(dir(), QStringLiteral("app.log"), 5)));
    EXPECT_EQ(strip()->count() - 1, 4); // one button per block
    EXPECT_EQ(strip()->marked(), 3);
    EXPECT_EQ(inode(1), block1); // before the edit: not written again
    EXPECT_EQ(window->document().length(), expected.size());
    // Go to a line past the edit finds it in the new file.
    const int line = static_cast<int>(expected.left(3500).count('\n')) + 1;
    ASSERT_TRUE(window->onView().GoToLine(QString::number(line)));
    viewText();
    const qsizetype start = expected.lastIndexOf('\n', 3499) + 1;
    const QByteArray wanted = expected.mid(start, expected.indexOf('\n', start) - start);
    EXPECT_EQ(view()->textCursor().selectedText().toUtf8(), wanted);
}

TEST_F(WriteBackWindowTest, ASecondWindowWithTheSameNameWritesBackIntoItsOwnBlocks)
{
    makeWindow(1);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("a"))) &&
                QDir().mkpath(path(QStringLiteral("b"))));
    const QString mine = makeTextFile(QStringLiteral("a/app.log"), 3000);
    open(mine);
    frmMain other(SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }});
    const QString theirs = makeTextFile(QStringLiteral("b/app.log"), 3500);
    std::deque<QString> otherAnswers{theirs};
    std::vector<ScriptedDialog::Request> otherRequests;
    std::vector<Shown> otherShown;
    other.setDialog(std::make_unique<ScriptedDialog>(&otherAnswers, &otherRequests));
    other.setMessageBoxes(std::make_unique<RecordingBoxes>(&otherShown));
    other.cmdOpenFile_Click();
    ASSERT_TRUE(runUntil([&] { return !other.splitting(); }));
    QCoreApplication::processEvents();
    other.findChild<QPushButton *>(QStringLiteral("cmdLoadFile2"))->click();
    auto *otherView = other.findChild<RichTextBox *>(QStringLiteral("txtBox"));
    ASSERT_TRUE(runUntil([&] { return !otherView->loading(); }));
    QTextCursor(otherView->document()->findBlockByNumber(1)).insertText(QStringLiteral("新 "));

    other.findChild<WriteBackView *>(QStringLiteral("writeBack"))->WriteBackShown();
    ASSERT_TRUE(runUntil([&] {
        return !other.splitting() &&
               !other.findChild<WriteBackView *>(QStringLiteral("writeBack"))->running();
    }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(runUntil([&] { return !other.splitting(); }));
    const QByteArray written = ReadFile(theirs);
    EXPECT_EQ(written.size(), 3500 + QByteArray("新 ").size());
    QByteArray blocks;
    for (int i = 1; i <= other.blockIndex().Count(); ++i)
        blocks += ReadFile(folder() + QStringLiteral("/app.log(2)%1").arg(i));
    EXPECT_EQ(blocks, written);
    // The first window's blocks, under the usual names, are as they were.
    QByteArray ours;
    for (int i = 1; i <= 3; ++i)
        ours += ReadFile(folder() + QStringLiteral("/app.log%1").arg(i));
    EXPECT_EQ(ours, ReadFile(mine));
    otherView->document()->setModified(false);
}

TEST_F(WriteBackWindowTest, AnEditChangesOnlyItsOwnBytesInEveryEncoding)
{
    // The text in UTF-8; iconv, not the program, makes each encoding's file.
    QByteArray text;
    for (int line = 1; text.size() < 9000; ++line)
        text += "第 " + QByteArray::number(line) + " 行:日志 записи café\r\n";
    WriteFile(path(QStringLiteral("text.utf8")), text);
    const struct {
        const char *encoding;
        const char *edit; // replaces the first 日 of the view's line 3
    } cases[] = {
        {"UTF-8", "A"},      // shrinks
        {"GB18030", "月份"}, // grows
        {"UTF-16", "月"},    // the same length; iconv puts a byte-order mark first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        const auto iconv = [&](const char *from, const QString &out) {
            RunShell(dir(), QStringLiteral("iconv -f UTF-8 -t %1 %2 > %3 && echo ok")
                                .arg(QLatin1String(c.encoding), from, out));
            return ReadFile(path(out));
        };
        const QByteArray original = iconv("text.utf8", QStringLiteral("text.log"));
        makeWindow(1);
        recordChoices();
        open(path(QStringLiteral("text.log")));
        ASSERT_GE(window->blockIndex().Count(), 4);
        blockButton(3)->click();
        viewText();
        const QString line = view()->document()->findBlockByNumber(3).text();
        QTextCursor cursor(view()->document()->findBlockByNumber(3));
        cursor.setPosition(cursor.position() +
                           static_cast<int>(line.indexOf(QStringLiteral("日"))));
        cursor.setPosition(cursor.position() + 1, QTextCursor::KeepAnchor);
        cursor.insertText(QString::fromUtf8(c.edit));

        // The same edit in the UTF-8 text: at that line, which is there once.
        QByteArray editedText = text;
        const qsizetype at = editedText.indexOf(line.toUtf8());
        ASSERT_GE(at, 0);
        editedText.replace(at + line.toUtf8().indexOf("日"), 3, c.edit);
        WriteFile(path(QStringLiteral("edited.utf8")), editedText);
        const QByteArray expected = iconv("edited.utf8", QStringLiteral("expected.log"));

        writeBack()->WriteBackShown();
        waitForWriteBack();
        EXPECT_EQ(ReadFile(path(QStringLiteral("text.log"))), expected);
        QByteArray blocks;
        for (std::int64_t n = 1; n <= window->blockIndex().Count(); ++n)
            blocks += ReadFile(BlockPath(dir(), QStringLiteral("text.log"), n));
        EXPECT_EQ(blocks, expected);
        EXPECT_EQ(window->blockIndex().LineEnds(), text.count('\n'));
        window.reset();
        shown.clear();
    }
}

TEST_F(WriteBackWindowTest, AFileChangedFollowedOrCompressedIsNotWrittenOverUnasked)
{
    makeWindow(1);
    recordChoices();
    const QString file = makeTextFile(QStringLiteral("app.log"), 5000);
    open(file);
    blockButton(2)->click();
    insertAtLine(1, QStringLiteral("x"));

    // Changed by another program since it was opened: asked, 取消 first.
    RunShell(dir(), "echo appended by another program >> app.log");
    const QByteArray changed = ReadFile(file);
    choices = {1, 0};
    writeBack()->WriteBackShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].question);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("其他程序修改")));
    EXPECT_FALSE(writeBack()->running());
    EXPECT_EQ(ReadFile(file), changed);
    // Then 仍然写回: the other program's bytes after the block stay.
    writeBack()->WriteBackShown();
    waitForWriteBack();
    const QByteArray now = ReadFile(file);
    EXPECT_EQ(now.size(), changed.size() + 1);
    EXPECT_TRUE(now.endsWith("appended by another program\n"));
    EXPECT_EQ(now.left(1024), changed.left(1024));

    // Followed: told to stop following first.
    blockButton(2)->click();
    insertAtLine(1, QStringLiteral("y"));
    shown.clear();
    window->follower().Toggle();
    ASSERT_TRUE(window->document().following());
    writeBack()->WriteBackShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("Ctrl+T")));
    EXPECT_EQ(ReadFile(file), now);
    window->follower().Toggle();
    view()->document()->setModified(false);

    // Compressed: told why, and the save dialog asks for another name.
    RunShell(dir(), "cp app.log text && gzip -n text && echo ok");
    open(path(QStringLiteral("text.gz")));
    const QByteArray packed = ReadFile(path(QStringLiteral("text.gz")));
    blockButton(2)->click();
    insertAtLine(1, QStringLiteral("z"));
    shown.clear();
    const std::size_t asked = requests.size();
    answers = {path(QStringLiteral("text.gz")), QString()};
    save();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("压缩文件")));
    EXPECT_EQ(requests.size(), asked + 2);
    EXPECT_EQ(ReadFile(path(QStringLiteral("text.gz"))), packed);
    view()->document()->setModified(false);

    // A small file shown whole is the view: saved onto itself as it is.
    WriteFile(path(QStringLiteral("small.log")), "one\ntwo\n");
    open(path(QStringLiteral("small.log")));
    insertAtLine(1, QStringLiteral("2 "));
    shown.clear();
    answers = {path(QStringLiteral("small.log"))};
    save();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].question);
    EXPECT_EQ(ReadFile(path(QStringLiteral("small.log"))), QByteArray("one\n2 two\n"));
    // Its own key does the same, and says so.
    insertAtLine(0, QStringLiteral("1 "));
    shown.clear();
    writeBack()->WriteBackShown();
    EXPECT_EQ(ReadFile(path(QStringLiteral("small.log"))), QByteArray("1 one\n2 two\n"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(IsInformation(shown[0], "成功"));

    // A compressed text read whole is never written over by the key either.
    RunShell(dir(), "printf 'short\\ntext\\n' | gzip -n > short.gz && echo ok");
    const QByteArray shortPacked = ReadFile(path(QStringLiteral("short.gz")));
    open(path(QStringLiteral("short.gz")));
    ASSERT_TRUE(window->document().whole());
    insertAtLine(0, QStringLiteral("x"));
    shown.clear();
    writeBack()->WriteBackShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_EQ(ReadFile(path(QStringLiteral("short.gz"))), shortPacked);
    view()->document()->setModified(false);
}

TEST_F(WriteBackWindowTest, EscStopsAWriteBackWithoutWaitingAndTheFileStaysAsItWas)
{
    std::atomic<bool> hold{false}, held{false}, release{false};
    storeBlockSize(1);
    // The write-back waits in its free space query until the test lets it go.
    window = std::make_unique<frmMain>(
        SplitEnvironment{dir(), [&](const QString &) {
                             if (hold.exchange(false)) {
                                 held = true;
                                 for (int i = 0; i < 1000 && !release; ++i)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                             }
                             return std::int64_t{1} << 40;
                         }});
    window->setDialog(std::make_unique<ScriptedDialog>(&answers, &requests));
    recordChoices();
    const QString file = makeTextFile(QStringLiteral("app.log"), 5000);
    const QByteArray original = ReadFile(file);
    open(file);
    blockButton(2)->click();
    insertAtLine(1, QStringLiteral("edit "));

    hold = true;
    writeBack()->WriteBackShown();
    ASSERT_TRUE(runUntil([&] { return held.load(); }));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(view(), Qt::Key_Escape);
    // Esc did not wait for the write-back, which is still held.
    EXPECT_FALSE(release);
    EXPECT_TRUE(writeBack()->running());
    EXPECT_TRUE(status().contains(QStringLiteral("正在停止写回")));
    release = true;
    ASSERT_TRUE(runUntil([this] { return !writeBack()->running(); }));
    EXPECT_TRUE(window->isVisible()); // Esc stopped the write-back, not the window
    EXPECT_TRUE(status().contains(QStringLiteral("已停止写回")));
    EXPECT_EQ(ReadFile(file), original);
    QStringList beside = QDir(dir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    beside.removeAll(QStringLiteral("app.log"));
    EXPECT_TRUE(beside.isEmpty()) << beside.join(' ').toStdString();
    EXPECT_TRUE(view()->document()->isModified());
    view()->document()->setModified(false);
    window.reset(); // before what its free space query uses
}

TEST_F(WriteBackWindowTest, EscOnceTheFileIsBeingRewrittenIsToldAsWrittenAndTheBlocksAreCutAgain)
{
    makeWindow(1);
    recordChoices();
    const QString file = makeTextFile(QStringLiteral("app.log"), 5000);
    const QByteArray original = ReadFile(file);
    ASSERT_TRUE(RunShell(dir(), "ln app.log hard.log && echo ok").startsWith("ok"));
    open(file);
    blockButton(2)->click();
    insertAtLine(1, QStringLiteral("edit "));
    const QByteArray block = original.mid(1024, 1024);
    const qsizetype lineStart = block.indexOf('\n') + 1;
    const QByteArray expected = original.left(1024) + block.left(lineStart) + "edit " +
                                block.mid(lineStart) + original.mid(2048);

    // Another program's lease on the file: the write-back, once it has
    // recorded the rewrite in place, waits in its open to rewrite the file
    // until the lease is let go.
    const auto oldHandler = std::signal(SIGIO, SIG_IGN); // told when the lease is broken
    const int lease = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lease, 0);
    if (::fcntl(lease, F_SETLEASE, F_RDLCK) != 0) {
        ::close(lease);
        std::signal(SIGIO, oldHandler);
        view()->document()->setModified(false);
        GTEST_SKIP() << "no file leases here";
    }
    writeBack()->WriteBackShown();
    // The lease is being broken: the write-back is past the point of no return.
    const bool waiting = runUntil([&] { return ::fcntl(lease, F_GETLEASE) == F_UNLCK; });
    window->show();
    window->activateWindow();
    const bool active = QTest::qWaitForWindowActive(window.get());
    QTest::keyClick(view(), Qt::Key_Escape);
    const bool ranOn = writeBack()->running(); // Esc did not wait for it
    ::fcntl(lease, F_SETLEASE, F_UNLCK);
    ::close(lease);
    std::signal(SIGIO, oldHandler);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(active);
    EXPECT_TRUE(ranOn);
    waitForWriteBack();

    EXPECT_EQ(ReadFile(file), expected);
    EXPECT_EQ(ReadFile(path(QStringLiteral("hard.log"))), expected);
    EXPECT_FALSE(status().contains(QStringLiteral("已停止写回")));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(IsInformation(shown[0], "成功"));
    ASSERT_TRUE(runUntil([this] { return strip()->pending() == 0; }));
    expectBlocksOf(QStringLiteral("app.log"), expected, 1024);
    QStringList beside = QDir(dir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    beside.removeAll(QStringLiteral("app.log"));
    beside.removeAll(QStringLiteral("hard.log"));
    EXPECT_TRUE(beside.isEmpty()) << beside.join(' ').toStdString();
    view()->document()->setModified(false);
}

TEST_F(WriteBackWindowTest, ANewCopyAKilledWindowLeftBesideAChangedFileIsNamedOnceAtStart)
{
    // What a window killed in the middle of a rewrite in place leaves: the
    // whole new content beside the file, and its record; the file was
    // written by another program since.
    WriteFile(path(QStringLiteral("app.log")), "written since\n");
    WriteFile(path(QStringLiteral(".app.log.Ab12Cd")), "the new content\n");
    struct stat copy {};
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral(".app.log.Ab12Cd"))).constData(), &copy),
              0);
    WriteBackNote note;
    note.kind = WriteBackNote::Kind::InPlace;
    note.copy = QFile::encodeName(path(QStringLiteral(".app.log.Ab12Cd")));
    note.file = QFile::encodeName(path(QStringLiteral("app.log")));
    note.device = 1; // not the file's any more
    note.inode = 1;
    note.size = 16;
    note.newSize = 16;
    note.copyDevice = static_cast<std::uint64_t>(copy.st_dev);
    note.copyInode = static_cast<std::uint64_t>(copy.st_ino);
    {
        Result<WriteBackRecord> record = WriteBackRecord::Create(WriteBackRecordFolder(), note);
        ASSERT_TRUE(record.ok()) << record.error().reason.toStdString();
        record.value().Keep();
    }

    makeWindow(1);
    ASSERT_TRUE(runUntil([this] { return !shown.empty(); }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_TRUE(shown[0].text.contains(path(QStringLiteral(".app.log.Ab12Cd"))))
        << shown[0].text.toStdString();
    EXPECT_EQ(ReadFile(path(QStringLiteral("app.log"))), "written since\n");
    EXPECT_EQ(ReadFile(path(QStringLiteral(".app.log.Ab12Cd"))), "the new content\n");
}

} // namespace
