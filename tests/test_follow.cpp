// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_names.h"
#include "block_store/split_file.h"
#include "document/document.h"
#include "find_fixture.h"
#include "main_window/text_on_view.h"
#include "main_window_fixture.h"
#include "rotated_writer.h"
#include "tool_windows/find_results.h"
#include "view/rich_text_box.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

class FollowTest : public MainWindowTest {
protected:
    void pressCtrlT()
    {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(view(), Qt::Key_T, Qt::ControlModifier);
    }
    RichTextBox *view() const { return find<RichTextBox>(QStringLiteral("txtBox")); }
    static void append(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::Append));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    // The blocks written, one after another.
    QByteArray blocks(const QString &file) const
    {
        QByteArray all;
        for (std::int64_t n = 1; n <= window->blockIndex().Count(); ++n)
            all += ReadFile(BlockPath(dir(), file, n));
        return all;
    }
    // Block `n` as the view must show it.
    QString blockText(const QString &file, int n) const
    {
        return QString::fromUtf8(ReadFile(BlockPath(dir(), file, n)));
    }
    bool atEnd() const { return view()->endOnView(); }
};

// Following with the find windows at hand.
class FollowFindTest : public FindTest {
protected:
    void pressCtrlT()
    {
        window->show();
        press(view(), Qt::Key_T, Qt::ControlModifier);
    }
    FindResults *results() const { return window->finder().findResults(); }
};

QByteArray Lines(int from, int count)
{
    QByteArray text;
    for (int i = from; i < from + count; ++i)
        text += "line " + QByteArray::number(i) + " 日志 of a growing log\n";
    return text;
}

} // namespace

TEST_F(FollowTest, CtrlTSwitchesFollowingOnAndOffAndTheStatusLineSaysSo)
{
    makeWindow(1);
    pressCtrlT(); // nothing open: nothing to follow
    EXPECT_FALSE(window->document().following());

    const QString file = makeTextFile(QStringLiteral("app.log"), 3000);
    open(file);
    const QString usual = status();
    pressCtrlT();
    EXPECT_TRUE(window->document().following());
    EXPECT_EQ(status(), usual + QStringLiteral("  跟随中"));
    pressCtrlT();
    EXPECT_FALSE(window->document().following());
    EXPECT_EQ(status(), usual);
    // Off, nothing comes in; on again, what was written meanwhile does.
    append(file, Lines(1, 40));
    QTest::qWait(50);
    EXPECT_EQ(window->blockIndex().Bytes(), 3000);
    pressCtrlT();
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Bytes() == QFileInfo(file).size(); }));
    EXPECT_EQ(blocks(file), ReadFile(file));
    pressCtrlT();

    // Off when a file is opened.
    pressCtrlT();
    open(makeTextFile(QStringLiteral("other.log"), 3000));
    EXPECT_FALSE(window->document().following());
    EXPECT_FALSE(status().contains(QStringLiteral("跟随中")));

    // A compressed file is not followed, and the user is told why.
    RunShell(dir(), QStringLiteral("gzip -c app.log > app.log.gz"));
    open(path(QStringLiteral("app.log.gz")));
    pressCtrlT();
    EXPECT_FALSE(window->document().following());
    EXPECT_TRUE(status().endsWith(QStringLiteral("  压缩文件不能跟随"))) << status().toStdString();
    EXPECT_TRUE(shown.empty());
}

TEST_F(FollowTest, TheLastBlockOnViewGrowsAtItsEndAndMovesOnAsTailDoes)
{
    makeWindow(64);
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, Lines(1, 6500)); // four blocks, the last one short
    open(file);
    ASSERT_EQ(window->blockIndex().Count(), 4);
    blockButton(4)->click();
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    pressCtrlT();

    // Lines appear at the end, the view stays there; a character and a CR LF
    // cut between two writes read as one when the rest comes.
    const QByteArray cut = "末尾\r\n";
    const struct {
        QByteArray bytes;
        QString ending; // how the view ends then
    } steps[] = {
        {Lines(6501, 3), QString()},
        {cut.left(4), QStringLiteral("末\uFFFD")},
        {cut.mid(4, 3), QStringLiteral("末尾\u21B5")}, // a CR that ends no line, yet
        {cut.mid(7), QStringLiteral("末尾\n")},
    };
    std::int64_t expected = QFileInfo(file).size();
    QString before;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.ending.toStdString());
        append(file, step.bytes);
        expected += step.bytes.size();
        ASSERT_TRUE(runUntil([&] { return window->blockIndex().Bytes() == expected; }));
        QCoreApplication::processEvents();
        if (before.isEmpty())
            before = blockText(file, 4);
        EXPECT_EQ(viewText(), before + step.ending);
        EXPECT_TRUE(atEnd());
    }
    EXPECT_EQ(blocks(file), ReadFile(file));

    // Scrolled up, the user's place is kept while the block grows.
    view()->verticalScrollBar()->setValue(10);
    append(file, Lines(6504, 5));
    expected += Lines(6504, 5).size();
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Bytes() == expected; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(viewText(), blockText(file, 4).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_EQ(view()->verticalScrollBar()->value(), 10);

    // New blocks get their buttons; read at its end, the view moves on to the newest.
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    append(file, Lines(6509, 3000));
    expected += Lines(6509, 3000).size();
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Bytes() == expected; }));
    QCoreApplication::processEvents();
    const int last = static_cast<int>(window->blockIndex().Count());
    EXPECT_EQ(last, BlockCount(expected, 64 * 1024));
    EXPECT_GT(last, 4);
    ASSERT_TRUE(blockButton(last));
    EXPECT_EQ(window->document().shown(), last);
    EXPECT_EQ(viewText(), blockText(file, last));
    EXPECT_TRUE(atEnd());
    EXPECT_EQ(blocks(file), ReadFile(file));
    // Finding and going to a line count the new lines.
    EXPECT_EQ(window->document().LineCount(), 9509);
    EXPECT_TRUE(window->onView().GoToLine(QStringLiteral("9509")));
    EXPECT_TRUE(shown.empty());
}

TEST_F(FollowTest, AFloodIsReadFromItsNewestBlockOnceItEnds)
{
    // A writer far ahead fills blocks faster than anyone reads them: the view
    // read at its end does not load each on the way (the window's thread is
    // the follower's to share), and once the flood ends it shows the newest
    // block, at its end.
    makeWindow(256);
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, Lines(1, 20000)); // three blocks, the last one short
    open(file);
    ASSERT_EQ(window->blockIndex().Count(), 3);
    blockButton(3)->click();
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    pressCtrlT();
    std::vector<std::int64_t> loaded;
    QObject::connect(&window->onView(), &TextOnView::blockShown, window.get(),
                     [&](std::int64_t block) { loaded.push_back(block); });

    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append | QIODevice::Unbuffered));
    const QByteArray more = Lines(20001, 100000);
    for (qsizetype at = 0; at < more.size(); at += 20000)
        ASSERT_EQ(out.write(more.mid(at, 20000)), std::min<qsizetype>(20000, more.size() - at));
    const std::int64_t expected = QFileInfo(file).size();
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Bytes() == expected; }));
    const int last = static_cast<int>(window->blockIndex().Count());
    ASSERT_GT(last, 15);
    ASSERT_TRUE(runUntil(
        [&] { return window->document().shown() == last && !view()->loading() && atEnd(); }));
    // Only forward, a few on the way at most (when the writer paused a moment), the newest last.
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.back(), last);
    EXPECT_TRUE(std::is_sorted(loaded.begin(), loaded.end()));
    EXPECT_LE(loaded.size(), static_cast<std::size_t>(last - 3) / 2);
    EXPECT_EQ(viewText(), blockText(file, last));
    EXPECT_EQ(blocks(file), ReadFile(file));

    // Quiet again, the line that begins a block is shown with it.
    QTest::qWait(150);
    const QByteArray fill(static_cast<qsizetype>(256 * 1024 - expected % (256 * 1024)), 'f');
    append(file, fill + "\nfirst line of a new block\n");
    ASSERT_TRUE(runUntil([&] {
        return window->document().shown() == last + 1 &&
               viewText() == QStringLiteral("\nfirst line of a new block\n");
    }));
    EXPECT_TRUE(atEnd());
    EXPECT_TRUE(shown.empty());
}

TEST_F(FollowTest, AFileShownWholeGrowsInTheView)
{
    makeWindow(1);
    const QString file = path(QStringLiteral("small.log"));
    WriteFile(file, "first\n");
    open(file);
    ASSERT_TRUE(window->document().whole());
    pressCtrlT();
    append(file, "second\r");
    ASSERT_TRUE(runUntil([&] { return viewText().endsWith(QStringLiteral("second\u21b5")); }));
    append(file, "\nthird\n");
    ASSERT_TRUE(runUntil([&] { return viewText().endsWith(QStringLiteral("third\n")); }));
    EXPECT_EQ(viewText(), QStringLiteral("first\nsecond\nthird\n"));
    EXPECT_EQ(status(), file + QStringLiteral(" 的大小是 20 Bytes,0 K  跟随中"));
}

// Past one and a half blocks a followed file shown whole is cut into blocks,
// without a word from the user: the view keeps where the user reads, or goes
// on to the end for one who read the end, and following goes on in the blocks.
TEST_F(FollowTest, AFileShownWholeThatOutgrowsItIsCutIntoBlocksAndFollowedOn)
{
    for (const bool readingTheEnd : {false, true}) {
        SCOPED_TRACE(readingTheEnd);
        makeWindow(1);
        const QString file = path(QStringLiteral("small.log"));
        WriteFile(file, Lines(1, 30)); // under one and a half blocks, more than the view holds
        open(file);
        ASSERT_TRUE(window->document().whole());
        pressCtrlT();
        if (readingTheEnd) {
            view()->ShowEnd();
        } else {
            // "line 5" selected, near the top.
            QTextCursor cursor(view()->document()->findBlockByNumber(4));
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 6);
            view()->setTextCursor(cursor);
        }

        append(file, Lines(31, 40));
        ASSERT_TRUE(
            runUntil([&] { return window->blockIndex().Count() >= 2 && !window->splitting(); }));
        EXPECT_TRUE(window->document().following());
        EXPECT_TRUE(status().contains(QStringLiteral("文件已超过一块半,已改为分块阅读")))
            << status().toStdString();
        EXPECT_TRUE(status().endsWith(QStringLiteral("跟随中"))) << status().toStdString();
        EXPECT_EQ(blockButton(static_cast<int>(window->blockIndex().Count()))->isVisible(), true);
        if (readingTheEnd) {
            EXPECT_EQ(strip()->marked(), window->blockIndex().Count());
            EXPECT_TRUE(runUntil([&] { return atEnd(); }));
        } else {
            EXPECT_EQ(strip()->marked(), 1);
            EXPECT_EQ(view()->textCursor().selectedText(), QStringLiteral("line 5"));
            EXPECT_EQ(viewText(), blockText(file, 1));
        }

        // Followed on in the blocks, byte for byte.
        append(file, Lines(71, 100));
        EXPECT_TRUE(runUntil([&] { return blocks(file) == ReadFile(file); }));
        EXPECT_EQ(blocks(file), ReadFile(file));
        window.reset();
    }
}

// copytruncate: the log is copied away and emptied in place, then written
// on; opened again from its start it is small, and then outgrows that again.
TEST_F(FollowTest, ACopyTruncatedLogIsFollowedOnAsItGrowsBackIntoBlocks)
{
    makeWindow(1);
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, Lines(1, 200));
    open(file);
    pressCtrlT();
    ASSERT_TRUE(QFile::copy(file, file + QStringLiteral(".1")));
    ASSERT_TRUE(QFile::resize(file, 0));
    ASSERT_TRUE(runUntil([&] { return status().contains(QStringLiteral("文件变短了")); }));
    waitForSplit();
    EXPECT_TRUE(window->document().whole());

    append(file, Lines(300, 20));
    ASSERT_TRUE(runUntil([&] { return viewText() == QString::fromUtf8(ReadFile(file)); }));
    append(file, Lines(400, 60));
    ASSERT_TRUE(
        runUntil([&] { return window->blockIndex().Count() >= 2 && !window->splitting(); }));
    EXPECT_TRUE(window->document().following());
    append(file, Lines(500, 50));
    EXPECT_TRUE(runUntil([&] { return blocks(file) == ReadFile(file); }));
    EXPECT_EQ(blocks(file), ReadFile(file));
    EXPECT_TRUE(status().endsWith(QStringLiteral("跟随中"))) << status().toStdString();
}

TEST_F(FollowTest, AnEditedViewWaitsWhileTheFileGrowsAndCatchesUpOnceTheEditEnds)
{
    enum class End { Undo, Save, Discard };
    const struct {
        const char *name;
        bool whole;
        End end;
    } cases[] = {
        {"shown whole, undone", true, End::Undo},      {"shown whole, saved", true, End::Save},
        {"last block, undone", false, End::Undo},      {"last block, saved", false, End::Save},
        {"last block, given up", false, End::Discard},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow(c.whole ? 64 : 4);
        const QString file = path(QStringLiteral("app%1.log").arg(++n));
        WriteFile(file, Lines(1, c.whole ? 30 : 300) + "unfinished 行"); // its last line cut
        open(file);
        ASSERT_EQ(window->document().whole(), c.whole);
        const int last = static_cast<int>(window->blockIndex().Count());
        if (!c.whole)
            blockButton(last)->click();
        // What the view follows, as it is on disk.
        const auto followed = [&] {
            return c.whole ? ReadFile(file) : ReadFile(BlockPath(dir(), file, last));
        };
        const auto taken = [&] {
            const std::int64_t size = QFileInfo(file).size();
            return c.whole ? window->document().length() == size
                           : window->blockIndex().Bytes() == size;
        };
        pressCtrlT();
        const QByteArray loaded = followed();
        ASSERT_EQ(viewText(), QString::fromUtf8(loaded));

        // One character typed: the view waits, told so; the file is followed on.
        QTest::keyClick(view(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(view(), QStringLiteral("X"));
        const QString edited = viewText();
        EXPECT_TRUE(status().endsWith(QStringLiteral("  跟随中(显示的文本已修改,暂停更新)")))
            << status().toStdString();
        append(file, " 行尾\n" + Lines(1000, 5));
        ASSERT_TRUE(runUntil(taken));
        QCoreApplication::processEvents();
        EXPECT_EQ(viewText(), edited);
        ASSERT_EQ(window->blockIndex().Count(), c.whole ? 0 : last);

        // The edit ends: the view shows at once what came meanwhile, after
        // the text saved when it was saved.
        QByteArray expected = followed();
        const QString saved = path(QStringLiteral("saved%1.txt").arg(n));
        switch (c.end) {
        case End::Undo: QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier); break;
        case End::Save:
            answers.push_back(saved);
            find<QPushButton>(QStringLiteral("cmdSaveFile"))->click();
            EXPECT_EQ(ReadFile(saved), "X" + loaded);
            expected = ReadFile(saved) + expected.mid(loaded.size());
            break;
        case End::Discard:
            // Given up for another block, and back.
            saveAnswers = {SaveChoice::Discard};
            blockButton(last - 1)->click();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(shown[0].question);
            blockButton(last)->click();
            break;
        }
        EXPECT_TRUE(runUntil([&] { return viewText() == QString::fromUtf8(expected); }))
            << viewText().right(200).toStdString();
        EXPECT_TRUE(status().endsWith(QStringLiteral("  跟随中"))) << status().toStdString();

        // And on as the file grows.
        append(file, Lines(2000, 5));
        expected += Lines(2000, 5);
        EXPECT_TRUE(runUntil([&] { return viewText() == QString::fromUtf8(expected); }))
            << viewText().right(200).toStdString();
        if (c.end == End::Save) {
            // Saved again unedited, it is what the view shows.
            answers.push_back(path(QStringLiteral("again.txt")));
            find<QPushButton>(QStringLiteral("cmdSaveFile"))->click();
            EXPECT_EQ(ReadFile(path(QStringLiteral("again.txt"))), expected);
        } else {
            EXPECT_EQ(expected, followed());
        }
        window.reset();
        answers.clear();
        shown.clear();
    }
}

TEST_F(FollowTest, AFileCutShortOrReplacedIsOpenedAgainFromItsStart)
{
    makeWindow(1);
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, Lines(1, 100));
    open(file);
    pressCtrlT();

    // Emptied and written again, as > app.log does.
    WriteFile(file, Lines(500, 60));
    ASSERT_TRUE(runUntil([&] { return status().contains(QStringLiteral("文件变短了")); }));
    waitForSplit();
    EXPECT_TRUE(window->document().following());
    EXPECT_TRUE(status().endsWith(QStringLiteral("文件变短了,已从头重新打开  跟随中")))
        << status().toStdString();
    EXPECT_EQ(blocks(file), ReadFile(file));

    // Rotated: renamed away and a new file made under the name.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".1")));
    WriteFile(file, Lines(900, 80));
    ASSERT_TRUE(runUntil([&] { return status().contains(QStringLiteral("文件已被替换")); }));
    waitForSplit();
    EXPECT_TRUE(window->document().following());
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Bytes() == QFileInfo(file).size(); }));
    EXPECT_EQ(blocks(file), ReadFile(file));

    // Gone: the blocks stay readable; back under its name, it is followed on.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".2")));
    ASSERT_TRUE(runUntil([&] { return status().contains(QStringLiteral("文件已不存在")); }));
    EXPECT_TRUE(window->document().following());
    blockButton(2)->click();
    EXPECT_EQ(viewText(), blockText(file, 2));
    ASSERT_TRUE(QFile::rename(file + QStringLiteral(".2"), file));
    append(file, Lines(2000, 10));
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Bytes() == QFileInfo(file).size(); }));
    EXPECT_EQ(blocks(file), ReadFile(file));
    EXPECT_FALSE(status().contains(QStringLiteral("文件已不存在")));
    EXPECT_TRUE(shown.empty());
}

TEST_F(FollowTest, WhatTheWriterStillWritesIntoARotatedFileIsShownBeforeTheNewFile)
{
    makeWindow(1);
    const QString file = path(QStringLiteral("app.log"));
    const QString old = file + QStringLiteral(".1");
    QByteArray text;
    for (int i = 1; text.size() < 3000; ++i)
        text += "earlier line " + QByteArray::number(i) + "\n";
    WriteFile(file, text);
    open(file);
    blockButton(3)->click();
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    pressCtrlT();

    // Rotated as logrotate does (renamed, a new file made); the writer goes on
    // writing into the old file for a while before it opens the name again.
    RotatedWriter::Plan plan;
    plan.file = file;
    plan.linesBefore = 100;
    std::atomic<bool> taken{false}; // the file followed is open
    QObject listening;              // no longer once the test ends
    QObject::connect(&window->document(), &Document::blocksGrew, &listening, [&] { taken = true; });
    plan.rotate = [&] {
        for (int i = 0; i < 10000 && !taken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(taken);
        EXPECT_TRUE(QFile::rename(file, old));
        WriteFile(file, {});
    };
    plan.after = std::chrono::milliseconds(100);
    plan.linesNew = 100; // past one and a half blocks: split when opened
    RotatedWriter writer(plan);

    // The user reading the end reads all the writer put into the old file,
    // before the window moves on to the new one.
    const auto count = [&] { return static_cast<int>(window->blockIndex().Count()); };
    ASSERT_TRUE(runUntil([&] {
        return writer.movedOn() && window->blockIndex().Bytes() == QFileInfo(old).size() &&
               window->document().shown() == count() && viewText() == blockText(file, count());
    })) << "the old file's end was not on view; the window shows block "
        << window->document().shown() << " of " << count();
    EXPECT_FALSE(status().contains(QStringLiteral("文件已被替换"))) << status().toStdString();
    EXPECT_TRUE(atEnd());
    const QByteArray oldBytes = ReadFile(old);
    EXPECT_TRUE(oldBytes.endsWith(writer.lastOldLine()));
    EXPECT_TRUE(oldBytes.endsWith(viewText().toUtf8()));
    EXPECT_EQ(blocks(file), oldBytes);

    // Then the new file, from its start, its end on view as the old one's was.
    ASSERT_TRUE(runUntil([&] { return status().contains(QStringLiteral("文件已被替换")); }));
    waitForSplit();
    writer.Join();
    EXPECT_TRUE(window->document().following());
    ASSERT_TRUE(runUntil([&] {
        return window->blockIndex().Bytes() == QFileInfo(file).size() &&
               window->document().shown() == count() && viewText() == blockText(file, count());
    }));
    EXPECT_EQ(blocks(file), ReadFile(file));
    EXPECT_TRUE(atEnd());
    blockButton(1)->click();
    const int lastOld = writer.lastOldLine().split(' ').at(1).toInt();
    EXPECT_TRUE(viewText().startsWith(QStringLiteral("line %1 of the log\n").arg(lastOld + 1)))
        << viewText().left(40).toStdString();
    EXPECT_TRUE(shown.empty());
}

TEST_F(FollowTest, OpeningAndClosingWhileAWriterGoesOnLeaveNothingBehind)
{
    makeWindow(1);
    const QString file = path(QStringLiteral("busy.log"));
    WriteFile(file, Lines(1, 200));
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; writing; ++i) {
            QFile out(file);
            if (out.open(QIODevice::Append))
                out.write(Lines(i, 20));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    open(file);
    pressCtrlT();
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Count() > 20; }));
    open(makeTextFile(QStringLiteral("other.log"), 3000));
    EXPECT_FALSE(window->document().following());
    open(file);
    pressCtrlT();
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Count() > 40; }));
    window->close();
    writing = false;
    writer.join();
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(shown.empty());
}

TEST_F(FollowFindTest, AUtf16LogWhoseLineEndsComeInTwoWritesIsFoundOnItsLines)
{
    makeWindow(1);
    const struct {
        const char *name;
        QStringEncoder::Encoding encoding;
    } cases[] = {
        {"utf16le.log", QStringEncoder::Utf16LE},
        {"utf16be.log", QStringEncoder::Utf16BE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringEncoder encode(c.encoding, QStringEncoder::Flag::WriteBom);
        QByteArray text;
        std::vector<qsizetype> cuts; // between the two bytes of each line end
        for (int line = 1; line <= 360; ++line) {
            text += encode(QStringLiteral("第 %1 行 of a growing log%2\n")
                               .arg(line)
                               .arg(line == 311 ? QStringLiteral(" MARK") : QString()));
            cuts.push_back(text.size() - 1);
        }
        const QString file = path(QString::fromLatin1(c.name));
        WriteFile(file, text.left(cuts[59]));
        open(file);
        ASSERT_EQ(window->document().encoding(),
                  c.encoding == QStringEncoder::Utf16LE ? "UTF-16LE" : "UTF-16BE");
        ASSERT_GT(window->blockIndex().Count(), 1);
        pressCtrlT();
        ASSERT_TRUE(window->document().following());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::Append | QIODevice::Unbuffered));
        qsizetype length = cuts[59];
        cuts.push_back(text.size());
        for (auto cut = cuts.begin() + 60; cut != cuts.end(); ++cut) {
            ASSERT_EQ(out.write(text.mid(length, *cut - length)), *cut - length);
            length = *cut;
            ASSERT_TRUE(runUntil([&] { return window->blockIndex().Bytes() == length; }));
        }
        EXPECT_EQ(window->document().LineCount(), 360);

        FindWindow *find = showFind(QStringLiteral("MARK"));
        ASSERT_TRUE(find);
        window->finder().FindAll();
        waitForSearch();
        const HitList &rows = results()->hits();
        ASSERT_EQ(rows.rowCount(), 1);
        EXPECT_EQ(rows.at(0).fileLine, 311);
        EXPECT_EQ(rows.at(0).text, QStringLiteral("第 311 行 of a growing log MARK"));
        // Found from the start, the hit is selected on that line of the file.
        blockButton(1)->click();
        viewText();
        view()->moveCursor(QTextCursor::Start);
        press(window.get(), Qt::Key_F3, Qt::NoModifier);
        waitForSearch();
        EXPECT_EQ(selected(), QStringLiteral("MARK"));
        EXPECT_EQ(selectedFileLine(), 311);
        results()->close();
        find->close();
    }
    EXPECT_TRUE(shown.empty());
}

// The list of a followed file shown whole that is cut into blocks is made
// again over the blocks, and goes on growing with them: its lines are grep's.
TEST_F(FollowFindTest, AListOfAFileShownWholeGoesOnWhenItIsCutIntoBlocks)
{
    makeWindow(1);
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, Lines(1, 30));
    open(file);
    ASSERT_TRUE(window->document().whole());
    pressCtrlT();
    showFind(QStringLiteral("line 2"));
    window->finder().FindAll();
    waitForSearch();
    const auto listed = [&] {
        std::vector<std::int64_t> lines;
        for (int row = 0; row < results()->hits().rowCount(); ++row)
            lines.push_back(results()->hits().at(row).fileLine);
        return lines;
    };
    const auto grep = [&] {
        std::vector<std::int64_t> lines;
        for (const QByteArray &line :
             RunShell(dir(), QStringLiteral("grep -n 'line 2' app.log | cut -d: -f1")).split('\n'))
            if (!line.isEmpty())
                lines.push_back(line.toLongLong());
        return lines;
    };
    EXPECT_EQ(listed(), grep());
    const auto append = [&](const QByteArray &bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::Append));
        ASSERT_EQ(out.write(bytes), bytes.size());
    };

    append(Lines(31, 60));
    ASSERT_TRUE(
        runUntil([&] { return window->blockIndex().Count() >= 2 && !window->splitting(); }));
    EXPECT_TRUE(runUntil([&] { return !window->finder().searching() && listed() == grep(); }));
    EXPECT_EQ(listed(), grep());
    append(Lines(91, 150));
    EXPECT_TRUE(runUntil([&] { return listed() == grep(); }));
    EXPECT_EQ(listed(), grep());
    QByteArray blocks;
    for (std::int64_t n = 1; n <= window->blockIndex().Count(); ++n)
        blocks += ReadFile(BlockPath(dir(), file, n));
    EXPECT_EQ(blocks, ReadFile(file));
}
