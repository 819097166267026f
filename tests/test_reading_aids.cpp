// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/document.h"
#include "find_fixture.h"
#include "main_window/encoding_menu.h"
#include "tool_windows/find_results.h"
#include "view/rich_text_box.h"

#include <QLabel>
#include <QPoint>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>

#include <functional>
#include <utility>

using namespace tolvane;

namespace {

class ReadingAidsTest : public FindTest {
protected:
    QString where() const
    {
        QCoreApplication::processEvents(); // it is updated once for many changes
        return find<QLabel>(QStringLiteral("lblWhere"))->text();
    }
    EncodingMenu *encodings() const { return find<EncodingMenu>(QStringLiteral("encodingMenu")); }
    // `text` (UTF-8) as iconv writes it in `encoding`, as the file `name`.
    QString encoded(const QString &name, const QByteArray &text, const char *encoding)
    {
        WriteFile(path(QStringLiteral("source.utf8")), text);
        RunShell(dir(), QStringLiteral("iconv -f UTF-8 -t %1 source.utf8 > %2 && echo ok")
                            .arg(QLatin1String(encoding), name));
        return path(name);
    }
    void toEnd()
    {
        viewText();
        view()->moveCursor(QTextCursor::End);
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    }
    void toStart()
    {
        viewText();
        view()->moveCursor(QTextCursor::Start);
        view()->verticalScrollBar()->setValue(0);
    }
};

QByteArray Log(int lines)
{
    QByteArray text;
    for (int line = 1; line <= lines; ++line)
        text += "第 " + QByteArray::number(line) + " 行 日志 entry\n";
    return text;
}

TEST_F(ReadingAidsTest, AnEncodingChosenIsTheOneTheViewTheSearchAndTheLinesUse)
{
    makeWindow(1);
    window->show();
    const QByteArray text = Log(300);
    // UTF-16LE without a mark, in blocks: read as GB18030 its line ends are
    // counted in bytes, read back as UTF-16LE in units again.
    const struct {
        const char *encoding;
        QByteArray lineEnds; // counted by a plain loop, in the encoding's units
    } steps[] = {
        {"GB18030", {}},
        {"UTF-16LE", {}},
    };
    const QString file = encoded(QStringLiteral("log.txt"), text, "UTF-16LE");
    const QByteArray bytes = ReadFile(file);
    open(file);
    EXPECT_EQ(window->document().encoding(), QByteArray("UTF-16LE"));
    EXPECT_TRUE(where().startsWith(QStringLiteral("UTF-16LE"))) << where().toStdString();
    blockButton(2)->click();
    for (const auto &step : steps) {
        SCOPED_TRACE(step.encoding);
        encodings()->Choose(step.encoding);
        waitForSplit();
        viewText();
        EXPECT_EQ(window->document().encoding(), QByteArray(step.encoding));
        EXPECT_TRUE(where().startsWith(QString::fromLatin1(step.encoding)));
        std::int64_t ends = 0;
        if (QByteArray(step.encoding) == "UTF-16LE") {
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
                ends += bytes[i] == '\n' && bytes[i + 1] == 0;
        } else {
            ends = bytes.count('\n');
        }
        EXPECT_EQ(window->blockIndex().LineEnds(), ends);
        EXPECT_EQ(strip()->marked(), 2);
    }
    // Back in UTF-16LE: the block reads as the text, and a search finds every line.
    EXPECT_TRUE(view()->toPlainText().contains(QStringLiteral("行 日志 entry")));
    FindWindow *find = showFind(QStringLiteral("日志"));
    ASSERT_TRUE(find);
    window->finder().FindAll();
    waitForSearch();
    ASSERT_TRUE(window->finder().findResults());
    EXPECT_EQ(window->finder().findResults()->hits().rowCount(), 300);

    // A byte encoding for a short Big5 text read whole: the view reads it anew.
    const QByteArray chinese = "繁體中文的日誌\n第二行\n";
    open(encoded(QStringLiteral("big5.txt"), chinese, "BIG5"));
    encodings()->Choose("BIG5");
    EXPECT_EQ(viewText(), QString::fromUtf8(chinese));
    EXPECT_EQ(where(), QStringLiteral("BIG5 第 1–2 行"));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("lblWhere"))->toolTip(),
              QStringLiteral("共 2 行"));
}

TEST_F(ReadingAidsTest, TheStatusLineEndsWithTheBlockAndTheLinesOnViewAsTheViewScrolls)
{
    makeWindow(1);
    window->show();
    const QString file = makeLog(QStringLiteral("app.log"), 400, {});
    const QByteArray bytes = ReadFile(file);
    open(file);
    const std::int64_t total = bytes.count('\n');
    for (int block : {1, 2, static_cast<int>(window->blockIndex().Count())}) {
        SCOPED_TRACE(block);
        blockButton(block)->click();
        toStart();
        // Lines are numbered by where they start: a line cut by the block's
        // start is the one before it, counted by a plain loop.
        const qsizetype start = (block - 1) * 1024;
        const std::int64_t first = bytes.left(start).count('\n') + 1;
        const QString prefix = QStringLiteral("UTF-8  第 %1 块 第 %2–").arg(block).arg(first);
        EXPECT_TRUE(where().startsWith(prefix)) << where().toStdString();
        EXPECT_TRUE(where().endsWith(QStringLiteral(" 行"))) << where().toStdString();
        // All the lines there are, on demand and to a screen reader.
        auto *label = find<QLabel>(QStringLiteral("lblWhere"));
        EXPECT_EQ(label->toolTip(), QStringLiteral("共 %1 行").arg(total));
        EXPECT_EQ(label->accessibleName(), where() + QStringLiteral("(共 %1 行)").arg(total));
        toEnd();
        const qsizetype end = std::min<qsizetype>(start + 1024, bytes.size());
        const std::int64_t last = bytes.left(end).count('\n') + (bytes[end - 1] == '\n' ? 0 : 1);
        EXPECT_TRUE(where().contains(QStringLiteral("–%1 行").arg(last))) << where().toStdString();
    }
    // The described status text is left as it was.
    EXPECT_FALSE(status().contains(QStringLiteral("第 ")));
}

TEST_F(ReadingAidsTest, ReadingOnPastABlocksEdgeGoesToTheNextOrThePreviousBlock)
{
    makeWindow(1);
    window->show();
    openSplit(makeLog(QStringLiteral("app.log"), 200, {}));
    blockButton(2)->click();

    toEnd();
    QTest::keyClick(view(), Qt::Key_PageDown);
    EXPECT_EQ(strip()->marked(), 3);
    EXPECT_EQ(view()->textCursor().position(), 0);
    // Back past the start: the previous block, at its end.
    toStart();
    QTest::keyClick(view(), Qt::Key_Up);
    EXPECT_EQ(strip()->marked(), 2);
    viewText();
    EXPECT_TRUE(view()->textCursor().atEnd());
    // Not at the edge: the keys move in the block as ever.
    toStart();
    QTest::keyClick(view(), Qt::Key_Down);
    EXPECT_EQ(strip()->marked(), 2);
    // The wheel past the end.
    toEnd();
    QWheelEvent wheel(QPointF(10, 10), view()->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view()->viewport(), &wheel);
    EXPECT_EQ(strip()->marked(), 3);

    // Edits on view are asked about first: 取消 stays, 不保存 goes on.
    toEnd();
    view()->insertPlainText(QStringLiteral("x"));
    saveAnswers = {SaveChoice::Cancel, SaveChoice::Discard};
    QTest::keyClick(view(), Qt::Key_PageDown);
    EXPECT_EQ(strip()->marked(), 3);
    EXPECT_TRUE(view()->document()->isModified());
    QTest::keyClick(view(), Qt::Key_PageDown);
    EXPECT_EQ(strip()->marked(), 4);
    // The last block's end and the first block's start lead nowhere.
    blockButton(static_cast<int>(window->blockIndex().Count()))->click();
    toEnd();
    QTest::keyClick(view(), Qt::Key_PageDown);
    EXPECT_EQ(strip()->marked(), window->blockIndex().Count());
    blockButton(1)->click();
    toStart();
    QTest::keyClick(view(), Qt::Key_PageUp);
    EXPECT_EQ(strip()->marked(), 1);
}

TEST_F(ReadingAidsTest, TheLinesOnViewFollowEveryWayTheViewMoves)
{
    makeWindow(16);
    window->show();
    open(makeLog(QStringLiteral("app.log"), 3000, {}));
    blockButton(2)->click();
    viewText();
    view()->setFocus();
    // The line numbers the log's own lines carry ("line N of the log").
    const auto numberOf = [](const QTextBlock &line) {
        const QString text = line.text();
        const qsizetype at = text.indexOf(QStringLiteral("line "));
        return at < 0 ? 0 : text.mid(at + 5).section(QLatin1Char(' '), 0, 0).toLongLong();
    };
    const qint64 firstFull = numberOf(view()->document()->findBlockByNumber(1));
    const qint64 last = numberOf(view()->document()->lastBlock().previous());
    // "第 a–b 行": a and b as the label shows them, once the events of the move are handled.
    const auto shownLines = [this] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // and painted: a text size is laid out as it is
        const QString text = find<QLabel>(QStringLiteral("lblWhere"))->text();
        const qsizetype at =
            text.indexOf(QStringLiteral(" 第 "), text.indexOf(QStringLiteral("块")));
        const QStringList ab =
            text.mid(at + 3).section(QStringLiteral(" 行"), 0, 0).split(QChar(0x2013));
        return std::pair<qint64, qint64>{ab.value(0).toLongLong(), ab.value(1).toLongLong()};
    };
    // The log's own numbers of the lines at the view's top and bottom edges: the
    // block's first and last lines are cut by its edges, and numbered by their neighbours.
    const auto linesOnView = [&] {
        const auto numberAt = [&](int y) {
            const QTextBlock line = view()->cursorForPosition(QPoint(0, y)).block();
            if (line.blockNumber() == 0)
                return firstFull - 1;
            if (line == view()->document()->lastBlock())
                return last + 1;
            return numberOf(line);
        };
        return std::pair<qint64, qint64>{numberAt(0), numberAt(view()->viewport()->height() - 1)};
    };
    QScrollBar *bar = view()->verticalScrollBar();
    const struct {
        const char *what;
        std::function<void()> move;
    } moves[] = {
        {"Ctrl+End", [&] { QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier); }},
        {"Page Up", [&] { QTest::keyClick(view(), Qt::Key_PageUp); }},
        {"Up",
         [&] {
             for (int i = 0; i < 40; ++i)
                 QTest::keyClick(view(), Qt::Key_Up);
         }},
        {"Ctrl+Home", [&] { QTest::keyClick(view(), Qt::Key_Home, Qt::ControlModifier); }},
        {"Page Down", [&] { QTest::keyClick(view(), Qt::Key_PageDown); }},
        {"Down",
         [&] {
             for (int i = 0; i < 60; ++i)
                 QTest::keyClick(view(), Qt::Key_Down);
         }},
        {"typing off view",
         [&] {
             bar->setValue(bar->maximum());
             QTest::keyClicks(view(), QStringLiteral("x"));
         }},
        {"going to a line", [&] { window->onView().GoToLine(QString::number(last - 5)); }},
        {"a hit selected",
         [&] {
             view()->SelectAt(RichTextBox::Place{40, 0}, 4);
         }},
        {"a larger text", [&] { QTest::keyClick(view(), Qt::Key_Equal, Qt::ControlModifier); }},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.what);
        const auto before = linesOnView();
        m.move();
        const auto told = shownLines();
        const auto now = linesOnView(); // once the view is laid out anew
        EXPECT_NE(now, before);         // the move moved the view
        EXPECT_EQ(told, now);
    }
    view()->document()->setModified(false);
}

} // namespace
