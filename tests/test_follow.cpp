// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_names.h"
#include "block_store/split_file.h"
#include "document/document.h"
#include "main_window_fixture.h"
#include "rotated_writer.h"
#include "view/rich_text_box.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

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

TEST_F(FollowTest, AFileShownWholeGrowsInTheViewUntilItIsLongEnoughToSplit)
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

    // Past one and a half blocks it is told, not split under the user's eyes.
    append(file, QByteArray(2000, 'x'));
    ASSERT_TRUE(runUntil([&] { return !window->document().following(); }));
    EXPECT_TRUE(status().contains(QStringLiteral("文件已超过一块半"))) << status().toStdString();
    EXPECT_EQ(viewText(), QStringLiteral("first\nsecond\nthird\n"));
    EXPECT_EQ(window->blockIndex().Count(), 0);
    open(file); // the next Open splits it
    EXPECT_EQ(window->blockIndex().Count(), 2);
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
