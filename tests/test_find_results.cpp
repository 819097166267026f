// SPDX-License-Identifier: GPL-3.0-or-later
// 查找结果 as a place to work: lines without a hit, saving what is listed,
// and the hits marked in the text on view.
#include "find_fixture.h"
#include "main_window/find_results.h"
#include "main_window/find_window.h"
#include "main_window/hit_table.h"
#include "main_window_fixture.h"
#include "view/rich_text_box.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include <signal.h>
#include <sys/resource.h>

#include <thread>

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
