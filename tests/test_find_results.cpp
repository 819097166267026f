// SPDX-License-Identifier: GPL-3.0-or-later
// 查找结果 as a place to work: lines without a hit, saving what is listed,
// and the hits marked in the text on view.
#include "find_fixture.h"
#include "main_window_fixture.h"
#include "tool_windows/find_results.h"
#include "tool_windows/find_window.h"
#include "tool_windows/hit_marks.h"
#include "tool_windows/hit_table.h"
#include "view/rich_text_box.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

class FindResultsTest : public FindTest {
protected:
    void findAll(const QString &text, bool invert = false)
    {
        FindWindow *find = showFind(text);
        ASSERT_TRUE(find);
        find->findChild<QCheckBox *>(QStringLiteral("chkInvert"))->setChecked(invert);
        window->finder().FindAll();
    }
    FindResults *results() const { return window->finder().findResults(); }
    QPushButton *saveButton() const
    {
        return results()->findChild<QPushButton *>(QStringLiteral("cmdSaveResults"));
    }
    // Clicks 保存结果, answers the dialog with `target` and waits until the save has ended.
    void save(const QString &target)
    {
        answers.push_back(target);
        ASSERT_TRUE(saveButton()->isEnabled());
        saveButton()->click();
        ASSERT_TRUE(runUntil([&] { return saveButton()->isEnabled(); }));
    }
    // Files the save may have left in the folder, besides those named.
    QStringList leftovers(const QStringList &expected) const
    {
        QStringList names = QDir(dir()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : expected)
            names.removeAll(name);
        return names;
    }
    // Following on, as Ctrl+T turns it on.
    void follow()
    {
        press(window.get(), Qt::Key_T, Qt::ControlModifier);
        ASSERT_TRUE(window->document().following());
    }
    static void append(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::Append));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    // The window has taken in all the file holds now.
    bool taken(const QString &file) const
    {
        const Document &document = window->document();
        return (document.whole() ? document.length() : window->blockIndex().Bytes()) ==
               QFileInfo(file).size();
    }
    // The lines grep lists for `pattern` in `file` as it stands: one for each
    // hit (-o), or each line without one (-v).
    QStringList grep(const QString &file, const QString &pattern, bool regex, bool invert) const
    {
        const QByteArray out = RunShell(
            dir(), QStringLiteral("LC_ALL=C.UTF-8 grep -a -n -i %1 %2 -e '%3' '%4' | cut -d: -f1")
                       .arg(regex ? "-P" : "-F", invert ? "-v" : "-o", pattern, file));
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The lines of the rows of 查找结果 the same way.
    QStringList listed() const
    {
        QStringList lines;
        const HitList &hits = results()->hits();
        for (int row = 0; row < hits.rowCount(); ++row)
            lines << QString::number(hits.at(row).fileLine);
        return lines;
    }
    // Every row, its block, place, length and text too.
    QStringList rowsInFull() const
    {
        QStringList rows;
        const HitList &hits = results()->hits();
        for (int row = 0; row < hits.rowCount(); ++row) {
            const Hit hit = hits.at(row);
            rows << QStringLiteral("%1 %2:%3 +%4 %5 %6")
                        .arg(hit.at.block)
                        .arg(hit.at.line)
                        .arg(hit.at.column)
                        .arg(hit.length)
                        .arg(hit.fileLine)
                        .arg(hit.text);
        }
        return rows;
    }
    // The count line for the lines grep gives.
    static QString counts(const QString &pattern, bool invert, const QStringList &rows)
    {
        if (invert)
            return QStringLiteral("不含“%1”的行:%2 行").arg(pattern).arg(rows.size());
        const QSet<QString> lines(rows.begin(), rows.end());
        return QStringLiteral("“%1”:找到 %2 处,在 %3 行中")
            .arg(pattern)
            .arg(rows.size())
            .arg(lines.size());
    }
    // The marks of the hits listed: on the block buttons, and in the block on view.
    bool marksMatchList() const
    {
        const HitRows &rows = results()->hits().rows();
        for (int block = 1; block <= window->blockIndex().Count(); ++block)
            if (strip()->hasHits(block) != (rows.RowsOf(block).count > 0))
                return false;
        const std::int64_t onView = window->document().whole() ? 0 : window->document().shown();
        return static_cast<std::int64_t>(view()->highlights().size()) == rows.RowsOf(onView).count;
    }
    // The text each mark of the view covers.
    QStringList markedTexts() const
    {
        QStringList texts;
        for (const RichTextBox::Highlight &h : view()->highlights()) {
            QTextCursor cursor(view()->document());
            cursor.setPosition(view()->PositionOf(h.place));
            cursor.setPosition(
                view()->PositionOf(RichTextBox::Place{h.place.line, h.place.column + h.length}),
                QTextCursor::KeepAnchor);
            texts << cursor.selectedText();
        }
        return texts;
    }
};

} // namespace

TEST_F(FindResultsTest, InvertedTheLinesWithoutAHitAreListedAndSteppedThrough)
{
    makeWindow(1);
    window->show();
    openSplit(makeLog(QStringLiteral("app.log"), 120, {1, 2, 40, 110}));
    findAll(QStringLiteral("NEEDLE"), true);
    waitForSearch();
    EXPECT_EQ(results()->summary(), QStringLiteral("不含“NEEDLE”的行:116 行"));
    const HitList &rows = results()->hits();
    ASSERT_EQ(rows.rowCount(), 116);
    EXPECT_EQ(rows.at(0).fileLine, 3);
    EXPECT_EQ(rows.at(0).text, QStringLiteral("line 3 of the log, 日志"));
    EXPECT_EQ(rows.at(36).fileLine, 39);
    EXPECT_EQ(rows.at(37).fileLine, 41);
    EXPECT_EQ(rows.at(115).fileLine, 120);

    // F3 goes from line to line without a hit, each selected whole.
    view()->moveCursor(QTextCursor::Start);
    window->onView().GoToLine(QStringLiteral("37"));
    viewText();
    for (const int line : {38, 39, 41, 42}) {
        SCOPED_TRACE(line);
        press(window.get(), Qt::Key_F3, Qt::NoModifier);
        waitForSearch();
        EXPECT_EQ(selectedFileLine(), line);
        // The whole line, as far as its block holds it.
        EXPECT_TRUE(!selected().isEmpty() &&
                    QStringLiteral("line %1 of the log, 日志").arg(line).startsWith(selected()))
            << selected().toStdString();
    }
    press(window.get(), Qt::Key_F3, Qt::ShiftModifier);
    waitForSearch();
    EXPECT_EQ(selectedFileLine(), 41);
}

TEST_F(FindResultsTest, TheListGoesToAnyRowByKeysAndShowsThatHit)
{
    makeWindow(16);
    window->show();
    QByteArray text;
    for (int i = 1; i <= 30000; ++i)
        text += "line " + QByteArray::number(i) + (i % 3 == 0 ? " hit\n" : "\n");
    WriteFile(path(QStringLiteral("many.log")), text);
    open(path(QStringLiteral("many.log")));
    findAll(QStringLiteral("hit"));
    waitForSearch();
    ASSERT_EQ(results()->hits().rowCount(), 10000);
    auto *list = results()->findChild<HitTable *>(QStringLiteral("lstHits"));
    ASSERT_TRUE(list);
    list->setFocus();
    const struct {
        Qt::Key key;
        int row;
    } steps[] = {{Qt::Key_Down, 0},  {Qt::Key_Down, 1}, {Qt::Key_End, 9999},
                 {Qt::Key_Up, 9998}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, -1}};
    for (const auto &step : steps) {
        QTest::keyClick(list, step.key);
        if (step.row >= 0) {
            EXPECT_EQ(list->currentRow(), step.row);
        }
        // The current row is on view.
        EXPECT_GE(list->currentRow(), list->topRow());
        EXPECT_LT(list->currentRow(),
                  list->topRow() + list->viewport()->height() / list->rowHeight());
    }
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);
    viewText();
    QCoreApplication::processEvents();
    EXPECT_EQ(selectedFileLine(), 30000);
    EXPECT_EQ(selected(), QStringLiteral("hit"));
    // A double click on a row on view shows its hit too.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->rowHeight() / 2));
    viewText();
    QCoreApplication::processEvents();
    EXPECT_EQ(selectedFileLine(), (list->topRow() + 1) * 3);
}

// A CR inside a line (a progress bar's) shows in the line's row as in the
// view, as ↵, not as a blank; one before the line's LF is its line end and is
// not shown. Alike in a file shown whole and in one cut into blocks.
TEST_F(FindResultsTest, ACrInsideALineShowsInItsRowAsInTheView)
{
    makeWindow(1);
    window->show();
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        QByteArray text = "a\rb hit\r\nplain hit\n10%\r50%\rhit done\n";
        QStringList rowsWanted = {QStringLiteral("a\u21b5b hit"), QStringLiteral("plain hit"),
                                  QStringLiteral("10%\u21b550%\u21b5hit done")};
        if (cut) {
            while (text.size() < 3000)
                text += "filler line\r\n";
            text += "x\ry hit\n";
            rowsWanted << QStringLiteral("x\u21b5y hit");
        }
        text += "last hit\r"; // at the file's end: a CR that ends no line
        rowsWanted << QStringLiteral("last hit\u21b5");
        const QString name = cut ? QStringLiteral("cut.log") : QStringLiteral("whole.log");
        WriteFile(path(name), text);
        open(path(name));
        EXPECT_EQ(window->blockIndex().Count() > 1, cut);
        findAll(QStringLiteral("hit"));
        waitForSearch();
        const HitList &rows = results()->hits();
        ASSERT_EQ(rows.rowCount(), rowsWanted.size());
        auto *list = results()->findChild<HitTable *>(QStringLiteral("lstHits"));
        ASSERT_TRUE(list);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int row = 0; row < rows.rowCount(); ++row) {
            SCOPED_TRACE(row);
            const QString listed = rows.data(rows.index(row, 2), Qt::DisplayRole).toString();
            EXPECT_EQ(listed, rowsWanted[row]);
            EXPECT_EQ(rows.data(rows.index(row, 2), Qt::ToolTipRole).toString(), listed);
            // The row's line as the view shows it, with its hit selected.
            QTest::keyClick(list, Qt::Key_Return);
            viewText();
            QCoreApplication::processEvents();
            EXPECT_EQ(selected(), QStringLiteral("hit"));
            EXPECT_EQ(view()->textCursor().block().text(), listed);
            QTest::keyClick(list, Qt::Key_Down);
        }
    }
}

TEST_F(FindResultsTest, SavingWritesTheLinesListedOrTellsWhyNotLeavingNothingHalfWritten)
{
    makeWindow(1);
    window->show();
    const QString file = makeLog(QStringLiteral("app.log"), 120, {3, 40, 110});
    openSplit(file);
    findAll(QStringLiteral("needle"));
    waitForSearch();
    ASSERT_EQ(results()->hits().rowCount(), 3);

    const QString target = path(QStringLiteral("found.txt"));
    save(target);
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().save);
    EXPECT_EQ(requests.back().title, QStringLiteral("保存结果"));
    EXPECT_EQ(ReadFile(target), QByteArray("line 3 of the log, 日志 needle\n"
                                           "line 40 of the log, 日志 needle\n"
                                           "line 110 of the log, 日志 needle\n"));
    EXPECT_EQ(results()->saveMessage(), QStringLiteral("已把 3 行保存到 ") + target);
    EXPECT_TRUE(shown.empty());

    // Cancelled: nothing is written, nothing told.
    answers.push_back(QString());
    saveButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.empty());

    // A read-only target stays as it was, and the user is told.
    const QString readOnly = path(QStringLiteral("kept.txt"));
    WriteFile(readOnly, "old\n");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner));
    save(readOnly);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("保存结果到 ") + readOnly +
                                 QStringLiteral(" 失败\n这个文件是只读的,不能覆盖"));
    EXPECT_EQ(ReadFile(readOnly), QByteArray("old\n"));

    // A target with no room: told, and no part of the file stays behind.
    shown.clear();
    findAll(QStringLiteral("line"));
    waitForSearch();
    ASSERT_EQ(results()->hits().rowCount(), 120);
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small = was;
    small.rlim_cur = 1000; // bytes: the lines listed are more
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString full = path(QStringLiteral("full.txt"));
    save(full);
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(
        shown[0].text.startsWith(QStringLiteral("保存结果到 ") + full + QStringLiteral(" 失败\n")))
        << shown[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(full));
    EXPECT_EQ(leftovers({QStringLiteral("app.log"), QStringLiteral("found.txt"),
                         QStringLiteral("kept.txt")}),
              QStringList());
}

TEST_F(FindResultsTest, SavingWhileTheSearchRunsSavesWhatIsListedAndSaysSo)
{
    makeWindow(1);
    Gate gate;
    holdSplitAt(gate, 3);
    startOpen(makeLog(QStringLiteral("app.log"), 200, {2, 5, 190}));
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Count() >= 2; }));
    findAll(QStringLiteral("needle"));
    ASSERT_TRUE(runUntil([&] { return results()->hits().rowCount() >= 2; }));
    ASSERT_TRUE(window->finder().searching());
    const QString target = path(QStringLiteral("found.txt"));
    save(target);
    EXPECT_EQ(ReadFile(target), QByteArray("line 2 of the log, 日志 needle\n"
                                           "line 5 of the log, 日志 needle\n"));
    EXPECT_EQ(results()->saveMessage(),
              QStringLiteral("查找还没有结束,已把目前列出的 2 行保存到 ") + target);
    gate.Open();
    waitForSplit();
    waitForSearch();
    EXPECT_EQ(results()->hits().rowCount(), 3);
}

TEST_F(FindResultsTest, OpenOrCloseWhileSavingStopsItAndLeavesNothingHalfWritten)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "open");
        makeWindow(64);
        QByteArray text;
        for (int i = 0; i < 400000; ++i)
            text += "line " + QByteArray::number(i) + " with a hit\n";
        const QString file = path(QStringLiteral("many.log"));
        WriteFile(file, text);
        open(file);
        findAll(QStringLiteral("hit"));
        waitForSearch();
        ASSERT_EQ(results()->hits().rowCount(), 400000);
        const QString target = path(QStringLiteral("found.txt"));
        QFile::remove(target);
        answers.push_back(target);
        saveButton()->click();
        if (close) {
            window->close();
            window.reset();
        } else {
            open(file);
            EXPECT_EQ(results()->hits().rowCount(), 0);
        }
        // Stopped before its end, or ended just before: never a part of the file.
        EXPECT_TRUE(!QFile::exists(target) || ReadFile(target) == text);
        EXPECT_EQ(leftovers({QStringLiteral("many.log"), QStringLiteral("found.txt")}),
                  QStringList());
        EXPECT_TRUE(shown.empty());
    }
}

TEST_F(FindResultsTest, EveryHitListedIsMarkedInTheBlockOnViewUntilTheListCloses)
{
    makeWindow(1);
    window->show();
    QByteArray text;
    for (int line = 1; line <= 120; ++line)
        text += "line " + QByteArray::number(line) + (line % 3 ? " Needle, needle\n" : " -\n");
    WriteFile(path(QStringLiteral("app.log")), text);
    openSplit(path(QStringLiteral("app.log")));
    blockButton(2)->click();
    viewText();
    findAll(QStringLiteral("needle"));
    waitForSearch();
    // Each hit of the block on view, the text found and no other.
    const QStringList marked = markedTexts();
    ASSERT_GT(marked.size(), 10);
    for (const QString &t : marked)
        EXPECT_EQ(t.toLower(), QStringLiteral("needle"));
    std::int64_t inBlock = 0;
    for (int row = 0; row < results()->hits().rowCount(); ++row)
        inBlock += results()->hits().at(row).at.block == 2;
    EXPECT_EQ(static_cast<std::int64_t>(marked.size()), inBlock);
    ASSERT_TRUE(runUntil([&] { return view()->highlightsDrawn() > 0; }));

    // Another block shown: its own hits.
    blockButton(3)->click();
    viewText();
    ASSERT_TRUE(runUntil([&] { return view()->highlightsDrawn() > 0; }));
    EXPECT_EQ(markedTexts().size(), [&] {
        int n = 0;
        for (int row = 0; row < results()->hits().rowCount(); ++row)
            n += results()->hits().at(row).at.block == 3;
        return n;
    }());
    // A new search marks its own hits; closing the list takes the marks away.
    findAll(QStringLiteral("line"));
    waitForSearch();
    for (const QString &t : markedTexts())
        EXPECT_EQ(t, QStringLiteral("line"));
    results()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view()->highlights().empty());
    ASSERT_TRUE(runUntil([&] { return view()->highlightsDrawn() == 0; }));
}

// A block with more lines listed than the view marks at once: they are
// marked step by step from the event loop, every one in the end, in order;
// closing the list meanwhile takes them away for good.
TEST_F(FindResultsTest, ABlockWithTensOfThousandsOfRowsIsMarkedWholeStepByStep)
{
    makeWindow(2048);
    window->show();
    // Block 1 ends with a line end: each of its lines is its own.
    constexpr qsizetype Block = 2048 * 1024;
    QByteArray text;
    std::vector<int> lengths; // of each line of block 1, without its line end
    for (int line = 1; text.size() < Block; ++line) {
        QByteArray one = "row " + QByteArray::number(line) + QByteArray(line % 13, '.');
        if (text.size() + one.size() + 1 > Block - 40)
            one += QByteArray(Block - text.size() - one.size() - 1, '.');
        lengths.push_back(static_cast<int>(one.size()));
        text += one + '\n';
    }
    ASSERT_EQ(text.size(), Block);
    text += text;
    ASSERT_GT(lengths.size(), static_cast<std::size_t>(HitMarks::StepRows) * 3);
    WriteFile(path(QStringLiteral("rows.log")), text);
    open(path(QStringLiteral("rows.log")));
    blockButton(1)->click();
    ASSERT_TRUE(runUntil([&] { return !view()->loading(); }));
    for (const bool closeMeanwhile : {false, true}) {
        SCOPED_TRACE(closeMeanwhile ? "closed while marking" : "marked whole");
        findAll(QStringLiteral("absent"), true); // every line listed
        if (closeMeanwhile) {
            // One pass of the event loop at a time: a step each at most.
            QDeadlineTimer deadline(10000);
            while (view()->highlights().empty() && !deadline.hasExpired())
                QCoreApplication::processEvents();
            ASSERT_FALSE(view()->highlights().empty());
            ASSERT_LT(view()->highlights().size(), lengths.size());
            results()->close();
            waitForSearch();
            for (int pass = 0; pass < 50; ++pass)
                QCoreApplication::processEvents();
            EXPECT_TRUE(view()->highlights().empty());
            continue;
        }
        waitForSearch();
        ASSERT_TRUE(runUntil([&] { return view()->highlights().size() == lengths.size(); }));
        const std::vector<RichTextBox::Highlight> &marks = view()->highlights();
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            ASSERT_EQ(marks[i].place.line, static_cast<qint64>(i));
            ASSERT_EQ(marks[i].place.column, 0);
            ASSERT_EQ(marks[i].length, lengths[i]) << i;
        }
    }
}

namespace {

QByteArray LogLines(int from, int count)
{
    QByteArray text;
    for (int line = from; line < from + count; ++line)
        text += "line " + QByteArray::number(line) + " of the log, 日志" +
                (line % 7 == 0 ? " needle" : "") + (line % 11 == 0 ? " NEEDLE" : "") + "\n";
    return text;
}

} // namespace

// 全部查找 goes on over what a followed file gains, as tail -f | grep does:
// after each append the list is what grep lists on the file as it stands,
// the last line decided again once the writer has finished it, and the
// count line and the marks go with it. Then F3 and Shift+F3 step to the new
// hits.
TEST_F(FindResultsTest, TheListOfAFollowedFileGrowsAsGrepListsTheFile)
{
    const struct {
        bool whole;
        const char *pattern;
        bool regex;
        bool invert;
    } cases[] = {
        {false, "needle", false, false}, {false, "needle$", true, false},
        {false, "needle", false, true},  {true, "needle", false, false},
        {true, "needle$", true, false},  {true, "needle", false, true},
    };
    // Each append but the first ends inside a line, which the next one ends:
    // with a hit at the end of the line cut short, without one, and a hit
    // that comes with the rest. Those lines begin blocks (of 1 KB) of their
    // own: their rows are all the block has, for a while.
    const auto toBlockEdge = [](qint64 size) {
        return "padding " + QByteArray(static_cast<int>(1024 - (size + 9) % 1024), '.') + "\n";
    };
    const std::function<QByteArray(qint64 size)> appends[] = {
        [](qint64) { return " goes on\n" + LogLines(61, 40); },
        [&](qint64 size) { return toBlockEdge(size) + "cut short with a NEEDLE"; },
        [&](qint64 size) {
            const QByteArray rest = " and its end\n" + QByteArray(300, 'x') + "\n";
            return rest + toBlockEdge(size + rest.size()) + "no hit so far";
        },
        [](qint64) { return QByteArray(" until the needle\n"); },
    };
    for (const auto &c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        SCOPED_TRACE((c.whole ? "whole " : "blocks ") + pattern.toStdString() +
                     (c.invert ? " -v" : ""));
        makeWindow(c.whole ? 64 : 1);
        window->show();
        const QString file = path(QStringLiteral("app.log"));
        WriteFile(file, LogLines(1, 60) + "an open line, needle");
        open(file);
        ASSERT_EQ(window->document().whole(), c.whole);
        const std::int64_t blocks = window->blockIndex().Count();
        if (!c.whole) { // the newest block read at its end: the view goes on with the file
            blockButton(static_cast<int>(window->blockIndex().Count()))->click();
            view()->moveCursor(QTextCursor::End);
        }
        follow();
        FindWindow *find = showFind(pattern, false, c.regex);
        ASSERT_TRUE(find);
        find->findChild<QCheckBox *>(QStringLiteral("chkInvert"))->setChecked(c.invert);
        window->finder().FindAll();
        waitForSearch();
        ASSERT_EQ(listed(), grep(file, pattern, c.regex, c.invert));
        for (const auto &next : appends) {
            const QByteArray bytes = next(QFileInfo(file).size());
            SCOPED_TRACE(bytes.right(30).toStdString());
            append(file, bytes);
            ASSERT_TRUE(runUntil([&] {
                return taken(file) && listed() == grep(file, pattern, c.regex, c.invert) &&
                       marksMatchList();
            })) << listed().join(QLatin1Char('\n')).toStdString();
            const QStringList rows = grep(file, pattern, c.regex, c.invert);
            EXPECT_EQ(results()->summary(), counts(pattern, c.invert, rows));
        }
        if (!c.whole) {
            EXPECT_GT(window->blockIndex().Count(), blocks);
        }

        // Row for row what a search of the file now lists.
        const QStringList grown = rowsInFull();
        window->finder().FindAll();
        waitForSearch();
        EXPECT_EQ(grown, rowsInFull());

        // F3 from the line of the hit before the last ones goes to them, Shift+F3
        // back. Following off and the view still: it no longer goes on to the
        // end by itself, which would move the selection.
        press(window.get(), Qt::Key_T, Qt::ControlModifier);
        ASSERT_FALSE(window->document().following());
        QTest::qWait(200);
        const QStringList rows = listed();
        const auto lineOf = [&](qsizetype row) { return rows[row].toLongLong(); };
        qsizetype next = rows.size() - 1;
        while (next > 0 && lineOf(next - 1) == lineOf(next))
            --next;
        ASSERT_GT(next, 0);
        ASSERT_TRUE(window->onView().GoToLine(QString::number(lineOf(next - 1))));
        viewText();
        press(window.get(), Qt::Key_F3, Qt::NoModifier);
        waitForSearch();
        EXPECT_EQ(selectedFileLine(), lineOf(next));
        press(window.get(), Qt::Key_F3, Qt::ShiftModifier);
        waitForSearch();
        EXPECT_EQ(selectedFileLine(), lineOf(next - 1));
        EXPECT_TRUE(shown.empty());
    }
}

// The list grows until another search begins, which grows in its place, or
// until it is closed; a text not found at first is found as it comes.
TEST_F(FindResultsTest, AListGrowsUntilAnotherSearchBeginsOrItIsClosed)
{
    makeWindow(1);
    window->show();
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, LogLines(1, 80));
    open(file);
    follow();
    findAll(QStringLiteral("late arrival"));
    waitForSearch();
    EXPECT_EQ(results()->summary(), QStringLiteral("“late arrival”:找到 0 处,在 0 行中"));
    EXPECT_EQ(window->finder().findWindow()->message(), QStringLiteral("找不到“late arrival”。"));
    append(file, LogLines(81, 30) + "a late arrival\n");
    ASSERT_TRUE(runUntil([&] { return results()->hits().rowCount() == 1; }));
    EXPECT_EQ(listed(), grep(file, QStringLiteral("late arrival"), false, false));
    EXPECT_EQ(results()->summary(), QStringLiteral("“late arrival”:找到 1 处,在 1 行中"));
    EXPECT_EQ(window->finder().findWindow()->message(), QString());

    findAll(QStringLiteral("needle"));
    waitForSearch();
    append(file, LogLines(111, 30) + "another late arrival\n");
    ASSERT_TRUE(runUntil([&] {
        return taken(file) && listed() == grep(file, QStringLiteral("needle"), false, false);
    }));

    // Closed, it no longer grows; the marks went with it.
    const QString summary = results()->summary();
    const int rows = results()->hits().rowCount();
    results()->close();
    append(file, LogLines(141, 30));
    ASSERT_TRUE(runUntil([&] { return taken(file); }));
    QTest::qWait(100);
    EXPECT_EQ(results()->hits().rowCount(), rows);
    EXPECT_EQ(results()->summary(), summary);
    EXPECT_TRUE(view()->highlights().empty());
    EXPECT_TRUE(shown.empty());
}

// A search that runs while the file is split and grows: what was appended
// meanwhile is listed once the search has gone through the split's blocks.
TEST_F(FindResultsTest, WhatAFileGainsWhileItsSearchRunsIsListedAfter)
{
    makeWindow(1);
    window->show();
    Gate gate;
    holdSplitAt(gate, 3);
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, LogLines(1, 200));
    startOpen(file);
    ASSERT_TRUE(runUntil([&] { return window->blockIndex().Count() >= 2; }));
    follow();
    findAll(QStringLiteral("needle"));
    ASSERT_TRUE(window->finder().searching());
    append(file, LogLines(201, 100) + "cut short, needle");
    gate.Open();
    waitForSplit();
    ASSERT_TRUE(runUntil([&] {
        return taken(file) && listed() == grep(file, QStringLiteral("needle"), false, false);
    }));
    EXPECT_EQ(results()->summary(), counts(QStringLiteral("needle"), false,
                                           grep(file, QStringLiteral("needle"), false, false)));
    EXPECT_TRUE(shown.empty());
}

// A writer that appends in pieces of any size, cutting lines and characters
// anywhere, as fast as it can: the searches of what comes run one after
// another, and once it stops the list is what grep lists.
TEST_F(FindResultsTest, ManySmallAppendsAreListedAsGrepListsTheFile)
{
    for (const bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "-v" : "");
        makeWindow(1);
        window->show();
        const QString file = path(QStringLiteral("busy.log"));
        WriteFile(file, LogLines(1, 80));
        open(file);
        ASSERT_FALSE(window->document().whole());
        follow();
        findAll(QStringLiteral("needle"), invert);
        waitForSearch();
        const QByteArray text = LogLines(81, 600);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            QRandomGenerator random(7);
            for (qsizetype at = 0; at < text.size();) {
                const qsizetype size = std::min<qsizetype>(random.bounded(1, 90), text.size() - at);
                QFile out(file);
                if (out.open(QIODevice::Append))
                    out.write(text.mid(at, size));
                at += size;
                if (random.bounded(4) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done.load(); }));
        writer.join();
        ASSERT_TRUE(runUntil([&] {
            return taken(file) && listed() == grep(file, QStringLiteral("needle"), false, invert);
        }));
        EXPECT_EQ(results()->summary(),
                  counts(QStringLiteral("needle"), invert,
                         grep(file, QStringLiteral("needle"), false, invert)));
        EXPECT_TRUE(runUntil([&] { return marksMatchList(); }));
        // Row for row what a search of the file now lists.
        const QStringList grown = rowsInFull();
        findAll(QStringLiteral("needle"), invert);
        waitForSearch();
        EXPECT_EQ(grown, rowsInFull());
        window->close();
    }
}

TEST_F(FindResultsTest, AltSSavesTheResultsWithTheListOrTheButtonFocused)
{
    makeWindow(1);
    window->show();
    openSplit(makeLog(QStringLiteral("app.log"), 120, {3, 40, 110}));
    findAll(QStringLiteral("needle"));
    waitForSearch();
    ASSERT_EQ(results()->hits().rowCount(), 3);
    auto *list = results()->findChild<HitTable *>(QStringLiteral("lstHits"));
    const QByteArray lines = "line 3 of the log, 日志 needle\n"
                             "line 40 of the log, 日志 needle\n"
                             "line 110 of the log, 日志 needle\n";
    for (QWidget *focus : {static_cast<QWidget *>(list), static_cast<QWidget *>(saveButton())}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        const QString target = path(focus->objectName() + QStringLiteral(".txt"));
        answers.push_back(target);
        results()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(results()));
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_S, Qt::AltModifier);
        // The dialog answered is 保存结果's, not the main window's 保存(&S).
        ASSERT_TRUE(runUntil([&] { return answers.empty() && saveButton()->isEnabled(); }));
        ASSERT_TRUE(runUntil([&] { return ReadFile(target) == lines; }));
        EXPECT_FALSE(view()->document()->isModified());
    }
    EXPECT_TRUE(shown.empty());
}
