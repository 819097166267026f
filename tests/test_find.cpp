// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_names.h"
#include "find_fixture.h"
#include "main_window_fixture.h"
#include "text/text_codec.h"
#include "tool_windows/find_results.h"
#include "tool_windows/find_window.h"
#include "tool_windows/go_to_line.h"
#include "tool_windows/hit_table.h"
#include "view/rich_text_box.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <set>
#include <thread>

using namespace tolvane;

// makeLog's list names the lines that carry a hit, here 3, 40 and 110 of 120, as every step below
// expects. The search ignores case: "NEEDLE" typed selects "needle" in the text.
TEST_F(FindTest, FindNextAndPreviousGoThroughEveryBlockAndWrapAround)
{
    makeWindow(1);
    window->show();
    openSplit(makeLog(QStringLiteral("app.log"), 120, {3, 40, 110}));
    FindWindow *find = showFind(QStringLiteral("NEEDLE"));
    ASSERT_TRUE(find);
    EXPECT_EQ(find->windowTitle(), QStringLiteral("查找"));

    QTest::keyClick(find->findChild<QLineEdit *>(QStringLiteral("txtFind")), Qt::Key_Return);
    waitForSearch();
    EXPECT_EQ(selectedFileLine(), 3);
    EXPECT_EQ(selected(), QStringLiteral("needle"));
    // Ctrl+F again keeps what was typed, not the hit it selected...
    press(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(find->text(), QStringLiteral("NEEDLE"));
    // ...but takes what the user selects.
    QTextCursor cursor = view()->textCursor();
    cursor.movePosition(QTextCursor::StartOfLine);
    cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    view()->setTextCursor(cursor);
    press(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(find->text(), QStringLiteral("line "));
    find->setText(QStringLiteral("NEEDLE"));
    window->finder().FindNext(); // from there: the hit on the same line
    waitForSearch();
    EXPECT_EQ(selectedFileLine(), 3);
    EXPECT_EQ(selected(), QStringLiteral("needle"));

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget *where;
        std::int64_t line;
        QString status; // told when the search went round
    } steps[] = {
        {Qt::Key_F3, Qt::NoModifier, find, 40, {}},
        {Qt::Key_F3, Qt::NoModifier, window.get(), 110, {}},
        {Qt::Key_F3, Qt::NoModifier, view(), 3, QStringLiteral("已查找到文件末尾,从头继续查找。")},
        {Qt::Key_F3, Qt::ShiftModifier, find, 110,
         QStringLiteral("已查找到文件开头,从末尾继续查找。")},
        {Qt::Key_F3, Qt::ShiftModifier, view(), 40, {}},
    };
    // A step after one that went round says no more of it: the usual status is back.
    const QString usual = status();
    // Records whether the step before went round, because its status must give way to the usual
    // one on the next step.
    bool wentRound = false;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.line);
        QStringList seen;
        // Catches every status the window sends during this step alone. It is disconnected once
        // the search has ended, so the next step's statuses are not mixed in.
        const auto watch = QObject::connect(window.get(), &frmMain::statusChanged,
                                            [&](const QString &text) { seen << text; });
        press(step.where, step.key, step.modifiers);
        waitForSearch();
        QObject::disconnect(watch);
        EXPECT_EQ(selectedFileLine(), step.line);
        EXPECT_EQ(selected(), QStringLiteral("needle"));
        QStringList told;
        // std::exchange stores this step's value and returns the last one. The fourth step follows
        // one that went round, so it expects the usual status and then its own. The fifth expects
        // only the usual one, and the first step expects none.
        if (std::exchange(wentRound, !step.status.isEmpty()))
            told << usual;
        if (!step.status.isEmpty())
            told << step.status;
        EXPECT_EQ(seen, told);
        EXPECT_EQ(status(), step.status.isEmpty() ? usual : step.status);
        // As if its button were pressed: the block on view alone is disabled.
        EXPECT_FALSE(blockButton(strip()->marked())->isEnabled());
    }
}

TEST_F(FindTest, FindAllListsEveryHitMarksTheirBlocksAndShowsTheOneActivated)
{
    makeWindow(1);
    window->show();
    openSplit(makeLog(QStringLiteral("app.log"), 120, {3, 40, 41, 110}));
    showFind(QStringLiteral("needle"));
    window->finder().findWindow()->findChild<QPushButton *>(QStringLiteral("cmdFindAll"))->click();
    waitForSearch();

    FindResults *results = window->finder().findResults();
    ASSERT_TRUE(results && results->isVisible());
    EXPECT_EQ(results->windowTitle(), QStringLiteral("查找结果"));
    EXPECT_EQ(results->summary(), QStringLiteral("“needle”:找到 4 处,在 4 行中"));
    const HitList &hits = results->hits();
    ASSERT_EQ(hits.rowCount(), 4);
    const std::int64_t lines[] = {3, 40, 41, 110};
    std::set<std::int64_t> blocks;
    for (int row = 0; row < 4; ++row) {
        const Hit &hit = hits.at(row);
        EXPECT_EQ(hit.fileLine, lines[row]);
        // Column 1 of the model shows the file line number, the same as the hit's fileLine.
        EXPECT_EQ(hits.data(hits.index(row, 1), Qt::DisplayRole).toLongLong(), lines[row]);
        EXPECT_EQ(hit.text, QStringLiteral("line %1 of the log, 日志 needle").arg(lines[row]));
        // Holds each block with at least one hit, to compare with the marks on the strip below.
        blocks.insert(hit.at.block);
    }
    // Blocks are numbered from 1 to Count() inclusive. A block's button carries a mark exactly
    // when one of the listed hits lies in it.
    for (int i = 1; i <= window->blockIndex().Count(); ++i)
        EXPECT_EQ(strip()->hasHits(i), blocks.count(i) > 0) << i;

    auto *list = results->findChild<HitTable *>(QStringLiteral("lstHits"));
    list->setCurrentRow(2);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    viewText();
    QCoreApplication::processEvents();
    EXPECT_EQ(strip()->marked(), hits.at(3).at.block);
    EXPECT_EQ(selectedFileLine(), 110);
    EXPECT_EQ(selected(), QStringLiteral("needle"));
    EXPECT_TRUE(strip()->hasHits(strip()->marked())); // still marked while on view
}

TEST_F(FindTest, EveryHitIsListedEachRowReadFromItsBlock)
{
    makeWindow(16);
    QByteArray text;
    // Each line "x N x" holds two hits, so 12000 lines give 24000 hits on 12000 lines, as the
    // summary states.
    for (int i = 0; i < 12000; ++i)
        text += "x " + QByteArray::number(i) + " x\n";
    WriteFile(path(QStringLiteral("many.log")), text);
    open(path(QStringLiteral("many.log")));
    showFind(QStringLiteral("x"));
    window->finder().FindAll();
    waitForSearch();
    EXPECT_EQ(window->finder().findResults()->summary(),
              QStringLiteral("“x”:找到 24000 处,在 12000 行中"));
    const HitList &hits = window->finder().findResults()->hits();
    ASSERT_EQ(hits.rowCount(), 24000);
    // Rows asked out of order, from blocks far apart, read as they stand.
    for (const int row : {23999, 0, 12345, 1, 12344, 23998}) {
        SCOPED_TRACE(row);
        const Hit hit = hits.at(row);
        EXPECT_EQ(hit.fileLine, row / 2 + 1);
        EXPECT_EQ(hit.text, QStringLiteral("x %1 x").arg(row / 2));
        EXPECT_EQ(hit.at.column, row % 2 == 0 ? 0 : QStringLiteral("x %1 ").arg(row / 2).size());
        EXPECT_EQ(hit.length, 1);
    }
}

TEST_F(FindTest, WhatCannotBeFoundIsToldInTheFindWindow)
{
    makeWindow(1);
    // On the line of forty 'a' followed by 'b', "(a|aa)+$" backtracks exponentially. Each run of
    // a's can be split in many ways before the 'b' fails the match, and this is the case the third
    // message is for.
    QByteArray text = "a normal line\n" + QByteArray(40, 'a') + "b\nlast line\n";
    WriteFile(path(QStringLiteral("small.log")), text + QByteArray(2000, '.') + "\n");
    open(path(QStringLiteral("small.log")));
    // "(unclosed" has 9 characters, so the message places the error just past its end, near
    // character 10.
    const struct {
        const char *text;
        bool regex;
        const char *message; // the start of it
    } cases[] = {
        {"absent", false, "找不到“absent”。"},
        {"(unclosed", true, "正则表达式有误(第 10 个字符附近)"},
        {"(a|aa)+$", true, "这个正则表达式在某一行上需要的计算太多"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case runs once by Find Next and once by Find All, through a pointer to the Finder
        // member. Both must put the same message in the find window.
        for (void (Finder::*action)() : {&Finder::FindNext, &Finder::FindAll}) {
            FindWindow *find = showFind(QString::fromUtf8(c.text), false, c.regex);
            // Clearing the message first keeps one left by the previous run from passing the
            // check.
            find->setMessage(QString());
            (window->finder().*action)();
            waitForSearch();
            EXPECT_TRUE(find->message().startsWith(QString::fromUtf8(c.message)))
                << find->message().toStdString();
        }
    }
    // Nothing to find: nothing to press.
    FindWindow *find = showFind(QString());
    // With the box empty, none of the three buttons can be pressed. One typed character is enough
    // to enable Find All.
    for (const char *name : {"cmdFindNext", "cmdFindPrevious", "cmdFindAll"})
        EXPECT_FALSE(find->findChild<QPushButton *>(QString::fromLatin1(name))->isEnabled());
    find->findChild<QLineEdit *>(QStringLiteral("txtFind"))->setText(QStringLiteral("a"));
    EXPECT_TRUE(find->findChild<QPushButton *>(QStringLiteral("cmdFindAll"))->isEnabled());
}

TEST_F(FindTest, ATextLongerThanABlockIsFoundAcrossBlocks)
{
    makeWindow(1);
    QByteArray line;
    // Builds one line of numbers and commas of at least 3000 bytes, longer than a block, so the
    // text searched for runs over block edges.
    for (int i = 0; line.size() < 3000; ++i)
        line += QByteArray::number(i) + ",";
    WriteFile(path(QStringLiteral("long-line.csv")), "head\n" + line + "\ntail\n");
    open(path(QStringLiteral("long-line.csv")));
    const QString pattern = QString::fromLatin1(line.mid(500, 2100));
    showFind(pattern);
    window->finder().FindAll();
    waitForSearch();
    ASSERT_EQ(window->finder().findResults()->hits().rowCount(), 1);
    EXPECT_EQ(window->finder().findResults()->hits().at(0).at.block, 1); // where it starts
    EXPECT_EQ(window->finder().findResults()->hits().at(0).fileLine, 2);
}

TEST_F(FindTest, ABlockGoneBeforeTheSearchReachesItIsToldAndSkipped)
{
    makeWindow(1);
    const QString file = makeLog(QStringLiteral("app.log"), 120, {3, 40, 110});
    openSplit(file);
    // Removes the block before the last from disk, so the search meets a missing block that has
    // blocks on both sides of it.
    const int gone = static_cast<int>(window->blockIndex().Count()) - 1;
    ASSERT_TRUE(QFile::remove(BlockPath(dir(), file, gone)));
    showFind(QStringLiteral("needle"));
    window->finder().FindAll();
    waitForSearch();
    EXPECT_TRUE(window->finder().findWindow()->message().startsWith(
        QStringLiteral("第 %1 块无法读取,已跳过:").arg(gone)))
        << window->finder().findWindow()->message().toStdString();
    EXPECT_GE(window->finder().findResults()->hits().rowCount(), 2);
    EXPECT_EQ(window->finder().findResults()->hits().at(0).fileLine, 3);
}

// F3 for a hit the split has not reached says what it waits for, and how far
// the split is, until the hit is there (it waited for minutes without a word).
TEST_F(FindTest, AStepWaitingForTheSplitSaysSoUntilTheHitIsThere)
{
    makeWindow(1);
    window->show();
    Gate gate;
    holdSplitAt(gate, 3);
    startOpen(makeLog(QStringLiteral("app.log"), 200, {190}));
    // Two blocks split are enough to show block 1 and start the step from there.
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Count() >= 2; }));
    blockButton(1)->click();
    viewText();
    FindWindow *find = showFind(QStringLiteral("needle"));
    window->finder().FindNext();
    // The wait message appears while the search is still running. It names the block awaited, how
    // much is split as a percentage, and that Esc stops the search.
    ASSERT_TRUE(runUntil([&] { return !find->message().isEmpty(); }));
    EXPECT_TRUE(
        find->message().startsWith(QStringLiteral("第 3 块还没有分割出来,正在等待(已分割 ")))
        << find->message().toStdString();
    EXPECT_TRUE(find->message().endsWith(QStringLiteral("%),按 Esc 停止。")));
    EXPECT_TRUE(window->finder().searching());
    // Opening the gate lets the split finish. The message is then cleared and the step ends on the
    // hit.
    gate.Open();
    waitForSplit();
    waitForSearch();
    EXPECT_EQ(find->message(), QString());
    EXPECT_EQ(selectedFileLine(), 190);
}

TEST_F(FindTest, ASearchDuringASplitGoesOnAsTheBlocksComeAndStopsForOpenAndClose)
{
    // Each pass ends one way: the first by opening another file, the second by closing the window.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "open");
        makeWindow(1);
        Gate gate;
        holdSplitAt(gate, 3);
        const QString file = makeLog(QStringLiteral("app.log"), 200, {2, 30, 190});
        startOpen(file);
        ASSERT_TRUE(runUntil([&] { return window->blockIndex().Count() >= 2; }));
        showFind(QStringLiteral("needle"));
        window->finder().FindAll();
        // The first hits are listed while the rest is still being split.
        ASSERT_TRUE(
            runUntil([&] { return window->finder().findResults()->hits().rowCount() >= 1; }));
        EXPECT_TRUE(window->finder().searching());
        EXPECT_TRUE(window->splitting());
        // In the open pass, the first search is let run to its end with all three hits. In the
        // close pass, it is still held at block 3 when the window closes.
        if (!close) {
            gate.Open();
            waitForSplit();
            waitForSearch();
            EXPECT_EQ(window->finder().findResults()->hits().rowCount(), 3);
        }
        // Again, held, then stopped by opening another file.
        Gate second;
        // A second gate, set before the next open, holds that split at block 3 as well.
        holdSplitAt(second, 3);
        if (!close) {
            startOpen(file);
            ASSERT_TRUE(runUntil([&] { return window->blockIndex().Count() >= 2; }));
            window->finder().FindAll();
            ASSERT_TRUE(window->finder().searching());
        }
        // After 200 ms, this thread opens both gates so that any split still held can end. The
        // close or the open on the main thread must already have stopped the search, as the checks
        // right after them read.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            second.Open();
            gate.Open();
        });
        if (close) {
            window->close(); // waits for the search and the split to stop
            EXPECT_FALSE(window->finder().searching());
        } else {
            open(makeLog(QStringLiteral("other.log"), 10, {}));
            EXPECT_FALSE(window->finder().searching());
            // The hits were the other file's: none is left to activate.
            EXPECT_EQ(window->finder().findResults()->hits().rowCount(), 0);
            EXPECT_EQ(window->finder().findResults()->summary(), QString());
        }
        // The thread must be joined before the gates go out of scope at the end of this pass,
        // since it holds them by reference.
        opener.join();
        window.reset();
    }
}

TEST_F(FindTest, GoToLineShowsTheBlockHoldingItOrTellsWhyNot)
{
    makeWindow(1);
    const QString file = makeLog(QStringLiteral("app.log"), 120, {});
    openSplit(file);
    // The log has 120 lines, so only 1 to 120 are taken. Spaces around a number are allowed. A
    // number of 20 digits, past what std::int64_t holds, is refused like any other out of range.
    const struct {
        const char *typed;
        std::int64_t line; // 0: refused
    } cases[] = {
        {"1", 1}, {"57", 57}, {" 120 ", 120},
        {"0", 0}, {"-3", 0},  {"abc", 0},
        {"", 0},  {"121", 0}, {"99999999999999999999", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared for each case, so a refused number is told exactly once.
        shown.clear();
        EXPECT_EQ(window->onView().GoToLine(QString::fromLatin1(c.typed)), c.line > 0);
        viewText();
        QCoreApplication::processEvents();
        if (c.line == 0) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, QStringLiteral("请输入 1 到 120 之间的行号。"));
            continue;
        }
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(selectedFileLine(), c.line);
        // The line is selected, as far as its block holds it.
        const QString whole = QStringLiteral("line %1 of the log, 日志").arg(c.line);
        // A line may be cut at a block edge, so the selection covers only the start of the line
        // that lies in the block shown. It is never empty.
        EXPECT_TRUE(whole.startsWith(selected()) && !selected().isEmpty())
            << selected().toStdString();
    }

    // Each line start, in whichever block it falls.
    for (int line = 1; line <= 120; ++line) {
        // Every line from 1 to 120 must land on its own line start, whichever block holds it. The
        // selection and the line start are compared both ways, since either may be the shorter.
        ASSERT_TRUE(window->onView().GoToLine(QString::number(line)));
        viewText();
        ASSERT_EQ(selectedFileLine(), line);
        ASSERT_TRUE(selected().startsWith(QStringLiteral("line %1 ").arg(line)) ||
                    QStringLiteral("line %1 ").arg(line).startsWith(selected()))
            << line << " " << selected().toStdString();
    }
}

// A number that is no line is told of and can be typed again in the dialog:
// closed, the next keys would go into the text on view.
TEST_F(FindTest, GoToLineStaysOpenAfterANumberThatIsNoLine)
{
    makeWindow(1);
    openSplit(makeLog(QStringLiteral("app.log"), 120, {}));
    window->show();
    window->onView().AskForLine(); // Ctrl+G
    auto *dialog = window->findChild<GoToLineDialog *>(QStringLiteral("frmGoToLine"));
    ASSERT_TRUE(dialog);
    auto *typed = dialog->findChild<QLineEdit *>(QStringLiteral("txtLine"));
    typed->setText(QStringLiteral("500"));
    // "500" is past the 120 lines: the refusal is told, and the dialog stays open with the number
    // selected.
    QTest::keyClick(typed, Qt::Key_Return);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("请输入 1 到 120 之间的行号。"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(typed->selectedText(), QStringLiteral("500"));

    QTest::keyClicks(typed, "57"); // replaces what was selected
    QTest::keyClick(typed, Qt::Key_Return);
    // A valid line closes the dialog; the check waits until no GoToLineDialog is a child of the
    // window.
    EXPECT_TRUE(runUntil([&] { return !window->findChild<GoToLineDialog *>(); }));
    viewText();
    EXPECT_EQ(selectedFileLine(), 57);
    // The valid line adds no second message.
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(FindTest, GoToLineDuringASplitRefusesLinesNotYetSplit)
{
    makeWindow(1);
    Gate gate;
    holdSplitAt(gate, 3);
    startOpen(makeLog(QStringLiteral("app.log"), 200, {}));
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Count() >= 2; }));
    // Taken as the last line known so far: that line is accepted, and the next is refused with
    // both numbers in the message.
    const std::int64_t known = window->blockIndex().LineEnds();
    EXPECT_TRUE(window->onView().GoToLine(QString::number(known)));
    EXPECT_FALSE(window->onView().GoToLine(QString::number(known + 1)));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, QStringLiteral("第 %1 行还没有分割出来:现在只能转到第 1 到 %2 行,"
                                                "请等分割完成后再试。")
                                     .arg(known + 1)
                                     .arg(known));
    gate.Open();
    waitForSplit();
    // Once the split has ended, the file's last line, 200, is taken.
    EXPECT_TRUE(window->onView().GoToLine(QStringLiteral("200")));
}

TEST_F(FindTest, CtrlPageDownAndUpStepBetweenBlocksAsTheirButtonsDo)
{
    makeWindow(1);
    window->show();
    openSplit(makeLog(QStringLiteral("app.log"), 2000, {}));
    const int count = static_cast<int>(window->blockIndex().Count());
    ASSERT_GT(count, 3 * BlockButtons::RowCount); // more rows than the strip shows
    // Traced: no block is marked at first (0), and Ctrl+PageUp leaves it so. Ctrl+PageDown marks
    // 1, then 2. Ctrl+PageUp goes back to 1 and stays there at the first block.
    const struct {
        Qt::Key key;
        int marked;
    } steps[] = {
        {Qt::Key_PageUp, 0}, {Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2},
        {Qt::Key_PageUp, 1}, {Qt::Key_PageUp, 1},
    };
    for (const auto &step : steps) {
        press(view(), step.key, Qt::ControlModifier);
        EXPECT_EQ(strip()->marked(), step.marked);
    }
    // Gone to by a line number, the block's button is scrolled into the strip's view.
    ASSERT_TRUE(window->onView().GoToLine(QStringLiteral("2000")));
    EXPECT_EQ(strip()->marked(), count);
    const QRect seen = strip()->viewport()->rect();
    const QRect button = QRect(blockButton(count)->mapTo(strip()->viewport(), QPoint(0, 0)),
                               blockButton(count)->size());
    EXPECT_TRUE(seen.contains(button))
        << seen.y() << "," << seen.height() << " " << button.y() << " bar "
        << strip()->verticalScrollBar()->value() << "/" << strip()->verticalScrollBar()->maximum();
    // Whether pressed in the view, on a block button or in the main window, Ctrl+PageDown at the
    // last block changes nothing.
    for (QWidget *where : {static_cast<QWidget *>(view()), static_cast<QWidget *>(blockButton(1)),
                           static_cast<QWidget *>(window.get())}) {
        press(where, Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(strip()->marked(), count); // the last: nothing happens
    }
    // Ctrl+PageUp from a button steps back one block. The view then holds exactly that block's
    // file as read from disk.
    press(blockButton(1), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(strip()->marked(), count - 1);
    EXPECT_EQ(viewText(),
              QString::fromUtf8(ReadFile(BlockPath(dir(), window->currentFile(), count - 1))));
    // None of these steps tells the user anything.
    EXPECT_TRUE(shown.empty());
}

TEST_F(FindTest, AFileShownWholeIsFoundInAndGoneThroughByLine)
{
    makeWindow(16384);
    window->show();
    open(makeLog(QStringLiteral("small.log"), 20, {5, 15}));
    // A Count() of 0 means no blocks were made: the file is shown whole, and search and line
    // numbers work on it directly.
    ASSERT_EQ(window->blockIndex().Count(), 0);
    showFind(QStringLiteral("needle"));
    window->finder().FindNext();
    waitForSearch();
    EXPECT_EQ(selectedFileLine(), 5);
    window->finder().FindNext();
    waitForSearch();
    EXPECT_EQ(selectedFileLine(), 15);
    window->finder().FindAll();
    waitForSearch();
    EXPECT_EQ(window->finder().findResults()->hits().rowCount(), 2);
    EXPECT_TRUE(window->onView().GoToLine(QStringLiteral("20")));
    EXPECT_EQ(selectedFileLine(), 20);
    EXPECT_FALSE(window->onView().GoToLine(QStringLiteral("21")));

    // A text still coming in is found in and gone through whole.
    open(makeLog(QStringLiteral("long.log"), 150000, {149990}));
    ASSERT_TRUE(view()->loading());
    window->finder().FindNext();
    waitForSearch();
    EXPECT_EQ(selectedFileLine(), 149990);
    EXPECT_EQ(selected(), QStringLiteral("needle"));
    EXPECT_TRUE(window->onView().GoToLine(QStringLiteral("150000")));
    EXPECT_EQ(selectedFileLine(), 150000);
}

// A file shown whole is searched in its own bytes, as grep reads them: the
// CR of a CR LF line is the line's last character, though the view does not
// show it.
TEST_F(FindTest, AFileShownWholeIsSearchedInItsOwnBytes)
{
    makeWindow(16384);
    window->show();
    WriteFile(path(QStringLiteral("crlf.log")), "alpha\r\nbeta\r\ngamma\nend");
    open(path(QStringLiteral("crlf.log")));
    ASSERT_EQ(window->blockIndex().Count(), 0);
    const struct {
        const char *pattern;
        std::vector<std::int64_t> lines; // as grep -n -P lists them
    } cases[] = {
        {"\\r$", {1, 2}}, {"a$", {3}}, {"^beta$", {}}, {"^beta\\r$", {2}}, {"d$", {4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        showFind(QString::fromUtf8(c.pattern), true, true);
        window->finder().FindAll();
        waitForSearch();
        std::vector<std::int64_t> lines;
        const HitList &rows = window->finder().findResults()->hits();
        for (int row = 0; row < rows.rowCount(); ++row)
            lines.push_back(rows.at(row).fileLine);
        EXPECT_EQ(lines, c.lines);
    }
    // A step shows the hit where the view has it.
    showFind(QStringLiteral("a$"), true, true);
    view()->moveCursor(QTextCursor::Start);
    window->finder().FindNext();
    waitForSearch();
    EXPECT_EQ(selectedFileLine(), 3);
    EXPECT_EQ(selected(), QStringLiteral("a"));
}

TEST_F(FindTest, EscInTheFindWindowsStopsTheSearchOrClosesThemNeverTheMainWindow)
{
    makeWindow(1);
    window->show();
    Gate gate;
    holdSplitAt(gate, 3);
    startOpen(makeLog(QStringLiteral("app.log"), 200, {2, 190}));
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Count() >= 2; }));
    FindWindow *find = showFind(QStringLiteral("needle"));
    window->finder().FindAll();
    ASSERT_TRUE(window->finder().searching());
    FindResults *results = window->finder().findResults();

    // The first Esc in the list stops the search, tells so at the end of the count line and leaves
    // the list open. The second Esc closes it.
    press(results->findChild<HitTable *>(QStringLiteral("lstHits")), Qt::Key_Escape,
          Qt::NoModifier);
    EXPECT_FALSE(window->finder().searching());
    EXPECT_TRUE(results->summary().endsWith(QStringLiteral("(查找已停止)")));
    EXPECT_TRUE(results->isVisible());
    press(results->findChild<HitTable *>(QStringLiteral("lstHits")), Qt::Key_Escape,
          Qt::NoModifier);
    EXPECT_FALSE(results->isVisible());
    // Esc in the find box closes the find window alone.
    press(find->findChild<QLineEdit *>(QStringLiteral("txtFind")), Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(find->isVisible());
    EXPECT_TRUE(window->isVisible());
    // Opened so the held split can end before the test does.
    gate.Open();
    waitForSplit();
}

// A regular expression that is costly on every line (tens of seconds over
// the file, no hit) is stopped by Esc, by closing and by Open at once; the
// bound only tells a stop from a search run to its end.
TEST_F(FindTest, ACostlyExpressionIsStoppedByEscCloseAndOpen)
{
    QByteArray costly;
    // Each line is 20 'a' then 'b', so "^(a+)+$" fails on every line only after trying the many
    // ways to split the a's.
    for (int line = 0; line < 20000; ++line)
        costly += QByteArray(20, 'a') + "b\n";
    WriteFile(path(QStringLiteral("costly.log")), costly);
    // Three ways to end a search at once: Esc in the list, closing the window and opening another
    // file.
    const std::function<void()> ways[] = {
        [this] {
            press(window->finder().findResults()->findChild<HitTable *>(QStringLiteral("lstHits")),
                  Qt::Key_Escape, Qt::NoModifier);
        },
        [this] { window->close(); },
        [this] { open(makeLog(QStringLiteral("other.log"), 10, {})); },
    };
    for (const auto &way : ways) {
        makeWindow(64);
        window->show();
        open(path(QStringLiteral("costly.log")));
        showFind(QStringLiteral("^(a+)+$"), true, true);
        window->finder().FindAll();
        // A short wait so the search is under way before it is stopped.
        QTest::qWait(100);
        ASSERT_TRUE(window->finder().searching());
        QElapsedTimer stopping;
        stopping.start();
        way();
        EXPECT_FALSE(window->finder().searching());
        EXPECT_LT(stopping.elapsed(), 3000);
        // Each way gets a fresh window, and the old one is gone before the next is made.
        window.reset();
    }
}

// Every hit, shown, selects exactly the text searched for, on the line the
// file has it: in GB18030 blocks whose first bytes finish a character of the
// block before, after bytes the encoding cannot read, after CRs inside a line.
TEST_F(FindTest, EveryHitShownSelectsExactlyTheTextFoundOnItsLine)
{
    makeWindow(1);
    window->show();
    // A fixed seed gives the same text on every run.
    QRandomGenerator random(22);
    const QString needle = QStringLiteral("针眼");
    const QString han = QStringLiteral("日志数据文件阅读器导出书籍第一章开始");
    QString gb;
    std::vector<std::int64_t> gbLines;
    for (int line = 1; line <= 60; ++line) {
        // Runs of two-byte characters longer than a lead-in's first look, cut
        // by the 1 KB block edges at odd and even places.
        const int before = random.bounded(30, 300);
        for (int i = 0; i < before; ++i)
            gb += han[random.bounded(han.size())];
        // Every third line ends in the needle. Odd lines end in CR LF, even ones in LF alone.
        if (line % 3 == 0) {
            gb += needle;
            gbLines.push_back(line);
        }
        gb += line % 2 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    QByteArray utf8("\xEF\xBB\xBF"); // UTF-8, for all the bytes that are not
    std::vector<std::int64_t> utf8Lines;
    for (int line = 1; line <= 80; ++line) {
        // Each line begins with a progress text ended by a CR inside the line. Three lines in four
        // then carry bytes the encoding cannot read, and every fifth line holds the needle.
        utf8 += "(Reading database ... " + QByteArray::number(line) + "%\r";
        utf8 += line % 4 ? "\xE9\xFF\x80 \xF0\x9F\x98\x80 bad" : "fine";
        if (line % 5 == 0) {
            utf8 += needle.toUtf8();
            utf8Lines.push_back(line);
        }
        utf8 += "\n";
    }
    const struct {
        const char *name;
        QByteArray bytes;
        std::vector<std::int64_t> lines;
    } cases[] = {
        {"gb18030.log", EncodeText(gb, "GB18030"), gbLines},
        {"progress.log", utf8, utf8Lines},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path(QString::fromLatin1(c.name)), c.bytes);
        openSplit(path(QString::fromLatin1(c.name)));
        showFind(needle);
        // Runs Find Next once for each expected line, in file order; each must select exactly the
        // needle.
        for (const std::int64_t line : c.lines) {
            window->finder().FindNext();
            waitForSearch();
            EXPECT_EQ(selected(), needle) << "line " << line;
            EXPECT_EQ(selectedFileLine(), line);
        }
        window->finder().FindNext(); // round to the first again
        waitForSearch();
        EXPECT_EQ(selectedFileLine(), c.lines.front());
    }
}

TEST_F(FindTest, CtrlFSelectsTheTextInTheBoxSoThatAWordTypedReplacesIt)
{
    makeWindow(1);
    window->show();
    openSplit(makeLog(QStringLiteral("app.log"), 200, {150}));
    blockButton(1)->click();
    viewText();
    // "log" selected in the view's first line, then Ctrl+F.
    QTextCursor cursor(view()->document());
    // Selects the three characters of the first "log" in the first line of the block shown.
    cursor.setPosition(
        static_cast<int>(view()->document()->firstBlock().text().indexOf(QStringLiteral("log"))));
    cursor.setPosition(cursor.position() + 3, QTextCursor::KeepAnchor);
    view()->setTextCursor(cursor);
    press(window.get(), Qt::Key_F, Qt::ControlModifier);
    FindWindow *find = window->finder().findWindow();
    ASSERT_TRUE(find && find->isVisible());
    auto *box = find->findChild<QLineEdit *>(QStringLiteral("txtFind"));
    EXPECT_EQ(box->text(), QStringLiteral("log"));
    // The keys below reach the box only once the find window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(find));
    // Typing replaces the selected "log" whole, leaving only "needle".
    QTest::keyClicks(box, QStringLiteral("needle"));
    EXPECT_EQ(box->text(), QStringLiteral("needle"));
    QTest::keyClick(box, Qt::Key_Return);
    waitForSearch();
    EXPECT_EQ(selectedFileLine(), 150);

    // Raised again, nothing selected in the view: the word in the box is selected too.
    view()->moveCursor(QTextCursor::Start);
    press(window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitForWindowActive(find));
    EXPECT_EQ(box->selectedText(), QStringLiteral("needle"));
    QTest::keyClicks(box, QStringLiteral("line 7 "));
    EXPECT_EQ(box->text(), QStringLiteral("line 7 "));
    // The window's own access keys work from the box, and type nothing in it.
    QTest::keyClick(box, Qt::Key_L, Qt::AltModifier); // 全部查找(&L)
    ASSERT_TRUE(runUntil([&] { return window->finder().findResults() != nullptr; }));
    waitForSearch();
    EXPECT_EQ(window->finder().findResults()->hits().rowCount(), 1);
    EXPECT_EQ(box->text(), QStringLiteral("line 7 "));
}
