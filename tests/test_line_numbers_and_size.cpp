// SPDX-License-Identifier: GPL-3.0-or-later
// Line numbers beside the text and the text's size, as the window's keys
// change them and a new window finds them.
#include "main_window/line_numbers_and_size.h"
#include "main_window_fixture.h"
#include "options/block_size.h"
#include "platform/settings.h"
#include "test_support.h"
#include "view/rich_text_box.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

class LineNumbersAndSizeTest : public MainWindowTest {
protected:
    // A new window, shown and active, as after a restart.
    void restart()
    {
        window.reset();
        makeWindow();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    RichTextBox *view() const { return find<RichTextBox>(QStringLiteral("txtBox")); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(window.get(), static_cast<Qt::Key>(key), modifiers);
    }
    QString stored(const QString &key) const
    {
        return GetSetting(SettingsApp, SettingsSection, key, MissingSetting);
    }
    // Line `number` (from 1) of `file`, as sed prints it, without its line end.
    QString sedLine(const QString &file, qint64 number) const
    {
        QByteArray line =
            RunShell(dir(), QStringLiteral("sed -n '%1p' '%2'").arg(number).arg(file));
        line.chop(1);
        return QString::fromUtf8(line);
    }
    // Each number on view against the file's line of that number: the view
    // holds all of it, or, where a block edge cuts it, its end (the block's
    // first line) or its beginning (the block's last).
    void checkNumbersOnView(const QString &file)
    {
        RichTextBox *box = view();
        box->FinishLoading();
        box->viewport()->repaint();
        const std::vector<RichTextBox::NumberOnView> numbers = box->lineNumbersOnView();
        ASSERT_GE(numbers.size(), 3u);
        const QStringList lines = box->Text().split(QLatin1Char('\n'));
        qint64 previous = 0;
        for (const RichTextBox::NumberOnView &on : numbers) {
            const RichTextBox::Place place = box->PlaceOf(on.position);
            EXPECT_EQ(place.column, 0) << "a number on a line's later piece";
            const QString onView = lines.value(place.line);
            const QString expected = sedLine(file, on.number);
            if (place.line == 0) {
                EXPECT_TRUE(expected.endsWith(onView)) << on.number;
            } else if (place.line == lines.size() - 1) {
                EXPECT_TRUE(expected.startsWith(onView)) << on.number;
            } else {
                EXPECT_EQ(onView, expected) << on.number;
            }
            if (previous != 0) {
                EXPECT_EQ(on.number, previous + 1);
            }
            previous = on.number;
        }
    }
    // Line ends in `bytes` before `offset`, counted byte by byte.
    static qint64 LineEndsBefore(const QByteArray &bytes, qint64 offset)
    {
        qint64 count = 0;
        for (qint64 i = 0; i < offset; ++i)
            count += bytes[static_cast<qsizetype>(i)] == '\n';
        return count;
    }
};

// Lines of many lengths, so block edges of 1 KB cut them in the middle.
QByteArray UnevenLines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + ' ' +
                QByteArray((i * 37) % 91, static_cast<char>('a' + i % 26)) + " 日志\n";
    return text;
}

TEST_F(LineNumbersAndSizeTest, TheGutterNumbersTheWholeFilesLinesAtBlockStartsAndAfterGoingToALine)
{
    storeBlockSize(1);
    ASSERT_TRUE(SaveSetting(SettingsApp, SettingsSection, LineNumbersKey, QStringLiteral("1")));
    restart();
    const QString file = path(QStringLiteral("uneven.log"));
    const QByteArray bytes = UnevenLines(160);
    WriteFile(file, bytes);
    open(file);
    const std::int64_t last = window->blockIndex().Count();
    ASSERT_GE(last, 6);
    ASSERT_TRUE(view()->lineNumbersShown());
    // A row for each line: the line gone to is centred whatever the view's width.
    view()->setLineWrapMode(QPlainTextEdit::NoWrap);

    struct Case {
        const char *what;
        std::function<void()> go;
        std::int64_t block; // the block then on view
    };
    const Case cases[] = {
        {"block 1", [&] { window->onView().Show(1); }, 1},
        {"block 2", [&] { window->onView().Show(2); }, 2},
        {"the last block", [&] { window->onView().Show(last); }, last},
        {"block 3 after the last", [&] { window->onView().Show(3); }, 3},
        {"go to line 100", [&] { window->onView().GoToLine(QStringLiteral("100")); }, 0},
        {"go to line 7", [&] { window->onView().GoToLine(QStringLiteral("7")); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.go();
        const std::int64_t block = window->document().shown();
        if (c.block != 0) {
            ASSERT_EQ(block, c.block);
            view()->verticalScrollBar()->setValue(0);
            const std::vector<RichTextBox::NumberOnView> numbers = view()->lineNumbersOnView();
            ASSERT_FALSE(numbers.empty());
            // Its first line, whole or the end of one begun in the block before.
            EXPECT_EQ(numbers.front().number,
                      LineEndsBefore(bytes, window->blockIndex().Block(block).offset) + 1);
        }
        checkNumbersOnView(file);
    }
    // The line gone to, on view, carries its number.
    window->onView().GoToLine(QStringLiteral("100"));
    const int selected = view()->textCursor().selectionStart();
    bool found = false;
    for (const RichTextBox::NumberOnView &on : view()->lineNumbersOnView())
        found = found || (on.number == 100 && on.position == selected);
    EXPECT_TRUE(found);
}

TEST_F(LineNumbersAndSizeTest, ALongLineShownInPiecesIsNumberedOnce)
{
    ASSERT_TRUE(SaveSetting(SettingsApp, SettingsSection, LineNumbersKey, QStringLiteral("1")));
    restart();
    // Read whole; line 41 is shown in three pieces.
    QByteArray text;
    for (int i = 1; i <= 80; ++i)
        text += i == 41 ? QByteArray(RichTextBox::DisplayLineLimit * 2 + 100, 'x') + '\n'
                        : "short line " + QByteArray::number(i) + '\n';
    const QString file = path(QStringLiteral("long-line.log"));
    WriteFile(file, text);
    open(file);
    ASSERT_TRUE(window->document().whole());
    RichTextBox *box = view();
    box->FinishLoading();
    ASSERT_GE(box->document()->blockCount(), 83);
    // Each piece on a row of its own, however narrow the view.
    box->setLineWrapMode(QPlainTextEdit::NoWrap);

    // From the top, and with the top of the view in the long line's later
    // pieces, and in the text after it.
    for (const int top : {0, 38, 41, 42, 43, 60}) {
        SCOPED_TRACE(top);
        box->verticalScrollBar()->setValue(top);
        checkNumbersOnView(file);
        const QTextBlock first = box->cursorForPosition(QPoint(0, 0)).block();
        if (first.userState() == 1) { // a later piece: no number of its own
            EXPECT_NE(box->lineNumbersOnView().front().position, first.position());
        }
    }
    // An edit before it is counted again.
    QTextCursor cursor(box->document());
    cursor.insertText(QStringLiteral("new first line\n"));
    box->verticalScrollBar()->setValue(43);
    box->viewport()->repaint();
    const QStringList lines = box->Text().split(QLatin1Char('\n'));
    for (const RichTextBox::NumberOnView &on : box->lineNumbersOnView())
        EXPECT_EQ(box->PlaceOf(on.position).line + 1, on.number);
    EXPECT_EQ(lines.size(), 82);
}

TEST_F(LineNumbersAndSizeTest, CtrlLShowsAndHidesTheNumbersAndANewWindowKeepsTheChoice)
{
    restart();
    EXPECT_FALSE(view()->lineNumbersShown()) << "off until asked for";
    const int plainMargin = view()->viewport()->x();
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        key(Qt::Key_L);
        EXPECT_EQ(view()->lineNumbersShown(), on);
        EXPECT_EQ(stored(LineNumbersKey), on ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(view()->viewport()->x() > plainMargin, on) << "the text moves over for them";
        restart();
        EXPECT_EQ(view()->lineNumbersShown(), on);
        EXPECT_TRUE(shown.empty());
    }
    EXPECT_TRUE(ReadFile(configFile()).contains("LineNumbers=1"));
}

TEST_F(LineNumbersAndSizeTest, TheTextSizeChangesByKeysAndTheWheelWithinLimitsAndANewWindowKeepsIt)
{
    restart();
    const int normal = QFontInfo(view()->font()).pointSize();
    ASSERT_GT(normal, RichTextBox::SmallestTextSize + 2);
    const auto size = [&] { return QFontInfo(view()->font()).pointSize(); };
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(20, 20), view()->viewport()->mapToGlobal(QPointF(20, 20)),
                          QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view()->viewport(), &event);
    };
    struct Step {
        const char *what;
        std::function<void()> act;
        int expected; // over the default size
        bool kept;    // a size of its own is kept, not the default
    };
    const Step steps[] = {
        {"Ctrl+=", [&] { key(Qt::Key_Equal); }, 1, true},
        {"Ctrl++", [&] { key(Qt::Key_Plus); }, 2, true},
        {"Ctrl+- three times", [&] { key(Qt::Key_Minus), key(Qt::Key_Minus), key(Qt::Key_Minus); },
         -1, true},
        {"the wheel up a notch", [&] { wheel(120); }, 0, true},
        {"a touchpad, a third of a notch three times", [&] { wheel(40), wheel(40), wheel(40); }, 1,
         true},
        {"the wheel down two notches", [&] { wheel(-240); }, -1, true},
        {"Ctrl+0", [&] { key(Qt::Key_0); }, 0, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(size(), normal + step.expected);
        EXPECT_EQ(stored(TextSizeKey),
                  step.kept ? QString::number(normal + step.expected) : MissingSetting);
        restart();
        EXPECT_EQ(size(), normal + step.expected);
    }
    // Limits, both ways.
    for (int i = 0; i < 100; ++i)
        key(Qt::Key_Equal);
    EXPECT_EQ(size(), RichTextBox::LargestTextSize);
    for (int i = 0; i < 100; ++i)
        key(Qt::Key_Minus);
    EXPECT_EQ(size(), RichTextBox::SmallestTextSize);
    // A size kept that is no size is the default.
    for (const char *text : {"5", "73", "big", ""}) {
        ASSERT_TRUE(
            SaveSetting(SettingsApp, SettingsSection, TextSizeKey, QString::fromLatin1(text)));
        restart();
        EXPECT_EQ(size(), normal) << text;
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(LineNumbersAndSizeTest, TheNumbersTakeTheTextsSize)
{
    ASSERT_TRUE(SaveSetting(SettingsApp, SettingsSection, LineNumbersKey, QStringLiteral("1")));
    restart();
    open(makeTextFile(QStringLiteral("small.log"), 4000));
    const QWidget *gutter = view()->lineNumberGutter();
    ASSERT_NE(gutter, nullptr);
    const int narrow = gutter->width();
    for (int i = 0; i < 8; ++i)
        key(Qt::Key_Equal);
    EXPECT_GT(gutter->width(), narrow);
    EXPECT_EQ(QFontInfo(gutter->font()).pointSize(), QFontInfo(view()->font()).pointSize());
    EXPECT_EQ(view()->viewport()->x(), gutter->x() + gutter->width());
    key(Qt::Key_0);
    EXPECT_EQ(gutter->width(), narrow);
    // A file of fewer lines (nine, not about a hundred) is numbered in a narrower gutter.
    open(makeTextFile(QStringLiteral("nine.log"), 300));
    EXPECT_LT(gutter->width(), narrow);
    EXPECT_EQ(view()->lineNumbersOnView().back().number, 9);
}

TEST_F(LineNumbersAndSizeTest, ASettingThatCannotBeKeptIsToldOnceAndHoldsForTheWindow)
{
    restart();
    // The settings file cannot be written where a folder has its name.
    ASSERT_TRUE(QDir().mkpath(configFile()));
    key(Qt::Key_L);
    key(Qt::Key_Equal);
    key(Qt::Key_L);
    EXPECT_FALSE(view()->lineNumbersShown());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("无法保存设置")));
}

} // namespace

namespace {

TEST_F(LineNumbersAndSizeTest, TheWheelWithCtrlAtABlocksEdgeSizesTheTextAndStaysInTheBlock)
{
    storeBlockSize(1);
    restart();
    open(makeTextFile(QStringLiteral("blocks.log"), 6000));
    window->onView().Show(2);
    view()->FinishLoading();
    const int normal = QFontInfo(view()->font()).pointSize();
    for (const int turn : {-120, 120}) { // down at its end, up at its start
        SCOPED_TRACE(turn);
        QScrollBar *bar = view()->verticalScrollBar();
        bar->setValue(turn < 0 ? bar->maximum() : 0);
        QWheelEvent event(QPointF(20, 20), view()->viewport()->mapToGlobal(QPointF(20, 20)),
                          QPoint(), QPoint(0, turn), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view()->viewport(), &event);
        QApplication::processEvents();
        EXPECT_EQ(window->document().shown(), 2);
        EXPECT_EQ(QFontInfo(view()->font()).pointSize(), turn < 0 ? normal - 1 : normal);
    }
}

} // namespace
