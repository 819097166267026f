// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window_fixture.h"
#include "view/rich_text_box.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>

using namespace tolvane;

TEST_F(MainWindowTest, BlockButtonsFillRowsOfThirteenThenFourteen)
{
    const struct {
        int n;
        int button;
        QPoint pos; // pixels inside the strip; twips / 15
    } cases[] = {
        {13, 1, {31, 2}},    {13, 13, {403, 2}}, {14, 14, {31, 26}}, {28, 15, {62, 26}},
        {28, 27, {434, 26}}, {28, 28, {31, 50}}, {42, 42, {31, 74}},
    };
    makeWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        strip()->RemoveAll();
        strip()->Create(c.n);
        ASSERT_TRUE(blockButton(c.n));
        EXPECT_FALSE(blockButton(c.n + 1));
        EXPECT_EQ(blockButton(c.button)->geometry(), QRect(c.pos, QSize(31, 21)));
        EXPECT_EQ(blockButton(c.button)->text(), QString::number(c.button));
        EXPECT_EQ(blockButton(c.button)->accessibleName(),
                  QStringLiteral("第 %1 块").arg(c.button));
    }
}

TEST_F(MainWindowTest, FiveDigitCaptionsFitTheirButtons)
{
    makeWindow();
    strip()->Create(10000);
    for (const int i : {999, 1000, 9999, 10000}) {
        QPushButton *button = blockButton(i);
        EXPECT_EQ(button->size(), QSize(31, 21));
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()),
                  button->width() - 4)
            << i;
    }
}

TEST_F(MainWindowTest, ButtonsGrownStepByStepKeepWhatWasAskedOfThemBeforeTheyWereMade)
{
    makeWindow();
    const auto growToEnd = [this] {
        QDeadlineTimer deadline(30000);
        while (strip()->pending() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(strip()->pending(), 0);
    };
    // One call makes a first step, not thousands of buttons at once.
    strip()->Grow(4000);
    ASSERT_TRUE(blockButton(1));
    ASSERT_GT(strip()->pending(), 0);
    ASSERT_FALSE(blockButton(3999));
    // Hits and the block on view, told before their buttons are there.
    strip()->MarkHits({3999, 2});
    strip()->Mark(3000);
    ASSERT_TRUE(blockButton(3000));
    EXPECT_FALSE(blockButton(3000)->isEnabled());
    EXPECT_EQ(strip()->marked(), 3000);
    EXPECT_TRUE(strip()->hasHits(2));
    growToEnd();
    ASSERT_TRUE(blockButton(4000));
    EXPECT_FALSE(blockButton(4001));
    EXPECT_TRUE(strip()->hasHits(3999));
    EXPECT_FALSE(strip()->hasHits(3998));
    EXPECT_TRUE(blockButton(3999)->isVisibleTo(strip()));

    // Hits cleared before a button is made leave no mark on it.
    strip()->RemoveAll();
    strip()->Grow(3000);
    strip()->MarkHits({2999});
    strip()->ClearHitMarks();
    growToEnd();
    EXPECT_FALSE(strip()->hasHits(2999));

    // Another file: the growth for the old one ends with its buttons.
    strip()->Grow(5000);
    strip()->RemoveAll();
    strip()->Grow(20);
    growToEnd();
    EXPECT_TRUE(blockButton(20));
    EXPECT_FALSE(blockButton(21));

    // The old buttons leave the window at once and are deleted a step at a
    // time; buttons made meanwhile are the new file's alone.
    growToEnd();
    strip()->Grow(6000);
    growToEnd();
    const QPointer<QPushButton> old = blockButton(6000);
    ASSERT_TRUE(old);
    strip()->RemoveAll();
    EXPECT_FALSE(blockButton(1));
    EXPECT_FALSE(old->isVisible());
    strip()->Grow(30);
    EXPECT_TRUE(blockButton(1));
    EXPECT_TRUE(runUntil([&] { return old.isNull(); }));
    growToEnd();
    EXPECT_EQ(strip()->count(), 31);
    EXPECT_TRUE(blockButton(30));
    EXPECT_FALSE(blockButton(31));
    EXPECT_EQ(
        window->findChildren<QPushButton *>(QRegularExpression("^cmdLoadFile[1-9][0-9]*$")).size(),
        30);
}

TEST_F(MainWindowTest, ScrollingTheStripShowsExactlyTheButtonsThereAndClicksReachThem)
{
    makeWindow();
    window->show();
    strip()->Create(500);
    QCoreApplication::processEvents();
    QWidget *viewport = strip()->viewport();
    for (int step = 0; step < 4; ++step) {
        QWheelEvent wheel(QPointF(100, 30), viewport->mapToGlobal(QPointF(100, 30)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        QCoreApplication::processEvents();
    }
    ASSERT_GT(strip()->verticalScrollBar()->value(), 0);
    QTest::qWait(50); // every repaint asked for is done
    // What is on screen (the window's backing store) is what a fresh paint makes.
    const QRect area = strip()->geometry();
    const QImage onScreen = window->screen()
                                ->grabWindow(window->winId())
                                .toImage()
                                .copy(area)
                                .convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    // Blending at the buttons' rounded corners differs a little between the
    // two; a stale copy of a button differs over its whole face.
    ASSERT_EQ(onScreen.size(), fresh.size());
    int differing = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x) {
            const QRgb a = onScreen.pixel(x, y), b = fresh.pixel(x, y);
            differing += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                             std::abs(qBlue(a) - qBlue(b)) >
                         96;
        }
    EXPECT_LT(differing, fresh.width() * fresh.height() / 50)
        << "stale pixels in the strip after scrolling";
    // Each button drawn takes its own click.
    const int top = strip()->verticalScrollBar()->value();
    int number = 14; // the first button of the first whole row on view
    while (BlockButtons::Position(number, 31).y() < top)
        number += 14;
    const QPoint inStrip(40, BlockButtons::Position(number, 31).y() - top + 5);
    QWidget *hit = window->childAt(strip()->mapTo(window.get(), inStrip));
    EXPECT_EQ(hit, blockButton(number)) << (hit ? hit->objectName().toStdString() : "nothing");
}

TEST_F(MainWindowTest, TheButtonStripNeverCoversTheTextView)
{
    makeWindow();
    window->show();
    for (const int n : {3, 41, 42, 500}) {
        SCOPED_TRACE(n);
        strip()->RemoveAll();
        strip()->Create(n);
        EXPECT_LE(strip()->geometry().bottom(),
                  find<QWidget>(QStringLiteral("txtBox"))->geometry().top());
        EXPECT_EQ(strip()->verticalScrollBar()->maximum() > 0, n > 41);
    }
}

TEST_F(MainWindowTest, PressingABlockShowsItAndMarksItsButton)
{
    makeWindow(1);
    const QString file = makeTextFile(QStringLiteral("big.log"), 5 * 1024 + 100);
    open(file);
    ASSERT_TRUE(blockButton(6));
    const QByteArray bytes = ReadFile(file);

    blockButton(3)->click();
    EXPECT_FALSE(blockButton(3)->isEnabled());
    blockButton(5)->click();
    EXPECT_TRUE(blockButton(3)->isEnabled());
    EXPECT_FALSE(blockButton(5)->isEnabled());
    // The lines are ASCII but for the Chinese word; cut characters show as U+FFFD.
    const QString text = viewText();
    EXPECT_EQ(text.size() > 900, true);
    EXPECT_TRUE(QString::fromUtf8(bytes.mid(4096, 1024)).contains(text.mid(3, 40)));

    // A block that another program deleted: told, and the view and marks stay.
    ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("/big.log2")));
    shown.clear();
    blockButton(2)->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("打开 ") + folder() +
                                 QStringLiteral("/big.log2 文件失败\n文件或文件夹不存在"));
    EXPECT_EQ(viewText(), text);
    EXPECT_FALSE(blockButton(5)->isEnabled());
    EXPECT_TRUE(blockButton(2)->isEnabled());

    // Red captions for hits never hide which block is on view: it is drawn red
    // all over, the others only in their captions.
    strip()->MarkHits({4, 5});
    const auto redness = [](QPushButton *button) {
        const QImage image = button->grab().toImage();
        double red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() - (c.green() + c.blue()) / 2.0;
            }
        return red / (image.width() * image.height());
    };
    EXPECT_GT(redness(blockButton(5)), 60) << "on view";
    EXPECT_LT(redness(blockButton(4)), 30) << "hits only";
    EXPECT_LT(redness(blockButton(3)), 5) << "neither";
}

// A big block is read as it is shown. Its file going away part-way is told and
// ends the load; opening another file, whose split removes it, is not.
TEST_F(MainWindowTest, ABigBlockIsReadAsItIsShownAndOutlivesItsFile)
{
    makeWindow(2048); // a block of four loading pieces
    const QString first = makeTextFile(QStringLiteral("first.log"), 3 * 2048 * 1024);
    const QString second = makeTextFile(QStringLiteral("second.log"), 3 * 2048 * 1024 + 5);
    auto *view = find<RichTextBox>(QStringLiteral("txtBox"));

    // Opening another file while the block is still coming in.
    open(first);
    blockButton(2)->click();
    ASSERT_TRUE(view->loading());
    open(second);
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/first.log2")));
    const QByteArray block = ReadFile(first).mid(2048 * 1024, 2048 * 1024);
    viewText();
    EXPECT_EQ(view->document()->blockCount(), block.count('\n') + 1);
    const QString saved = path(QStringLiteral("saved.txt"));
    answers.push_back(saved);
    find<QPushButton>(QStringLiteral("cmdSaveFile"))->click();
    EXPECT_EQ(ReadFile(saved), block);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].warning);

    // The block replaced under its name while it comes in.
    shown.clear();
    blockButton(2)->click();
    ASSERT_TRUE(view->loading());
    const QString block2 = folder() + QStringLiteral("/second.log2");
    ASSERT_TRUE(QFile::remove(block2));
    WriteFile(block2, QByteArray(2048 * 1024, 'z'));
    const QString part = viewText();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("替换"))) << shown[0].text.toStdString();
    EXPECT_FALSE(part.contains(QLatin1Char('z')));
    EXPECT_GT(part.size(), 100000);
    EXPECT_TRUE(view->isReadOnly()); // not the whole block: nothing to edit and save back
    answers.push_back(saved);
    find<QPushButton>(QStringLiteral("cmdSaveFile"))->click();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("失败"))) << shown[1].text.toStdString();
    EXPECT_EQ(ReadFile(saved), block);
}

TEST_F(MainWindowTest, TwoWindowsKeepToTheirOwnBlocks)
{
    makeWindow(1);
    // The same file name in two folders makes the same block names.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("a"))) &&
                QDir().mkpath(path(QStringLiteral("b"))));
    const QString mine = makeTextFile(QStringLiteral("a/app.log"), 3000);
    open(mine);
    ASSERT_TRUE(blockButton(3));
    {
        frmMain other(
            SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }});
        const QString theirs = path(QStringLiteral("b/app.log"));
        WriteFile(theirs, QByteArray(3000, 'x'));
        std::deque<QString> otherAnswers{theirs};
        std::vector<ScriptedDialog::Request> otherRequests;
        std::vector<Shown> otherShown;
        other.setDialog(std::make_unique<ScriptedDialog>(&otherAnswers, &otherRequests));
        other.setMessageBoxes(std::make_unique<RecordingBoxes>(&otherShown));
        // It opens too, its blocks under other names; nothing of ours overwritten.
        other.cmdOpenFile_Click();
        ASSERT_TRUE(runUntil([&] { return !other.splitting(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(otherShown.empty());
        EXPECT_EQ(other.blockIndex().Count(), 3);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(ReadFile(folder() + QStringLiteral("/app.log(2)%1").arg(i)),
                      QByteArray(1024, 'x').left(i < 3 ? 1024 : 3000 - 2048))
                << i;
        auto *otherView = other.findChild<RichTextBox *>(QStringLiteral("txtBox"));
        other.findChild<QPushButton *>(QStringLiteral("cmdLoadFile2"))->click();
        ASSERT_TRUE(runUntil([&] { return !otherView->loading(); }));
        EXPECT_EQ(otherView->toPlainText(), QString(1024, QLatin1Char('x')));
        // Closing that window leaves ours.
        other.close();
    }
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/app.log(2)%1").arg(i))) << i;
    for (int i = 1; i <= 3; ++i) {
        blockButton(i)->click();
        EXPECT_EQ(viewText(), QString::fromUtf8(ReadFile(mine).mid((i - 1) * 1024, 1024))) << i;
    }
    EXPECT_TRUE(shown.empty());

    // A block replaced under its name is told, never shown.
    const QString block2 = folder() + QStringLiteral("/app.log2");
    ASSERT_TRUE(QFile::remove(block2));
    WriteFile(block2, QByteArray(1024, 'z'));
    blockButton(2)->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("替换"))) << shown[0].text.toStdString();
    EXPECT_FALSE(viewText().contains(QLatin1Char('z')));
    EXPECT_TRUE(blockButton(2)->isEnabled());
    EXPECT_FALSE(blockButton(3)->isEnabled()); // still the block on view

    window->close();
    EXPECT_FALSE(QFileInfo::exists(folder())) << QDir(folder())
                                                     .entryList(QDir::AllEntries | QDir::Hidden)
                                                     .join(QLatin1Char(' '))
                                                     .toStdString();
}

TEST_F(MainWindowTest, BlocksLeftByAWindowThatWasKilledGoAtTheNextStart)
{
    // What a killed window leaves: its unlocked record, its blocks, one written
    // after its record was last told; of a hidden file's name too.
    for (const QByteArray &name : {QByteArray("dead.log"), QByteArray(".xsession-errors")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
        WriteFile(folder() + QStringLiteral("/.tolvane-owner-999999-0"),
                  "source " + ("/x/" + name).toHex() + "\nclaim " + name.toHex() + "\nblock " +
                      (name + "1").toHex() + "\n");
        for (const char *number : {"1", "2", "3"})
            WriteFile(folder() + QLatin1Char('/') + QString::fromLatin1(name + number),
                      QByteArray(1024, 'd'));
        makeWindow();
        EXPECT_FALSE(QFileInfo::exists(folder())) << QDir(folder())
                                                         .entryList(QDir::Files | QDir::Hidden)
                                                         .join(QLatin1Char(' '))
                                                         .toStdString();
        window.reset();
    }
}

// With another window running (so nothing is cleared wholesale), a window's
// blocks go when it opens another file, and when it closes part-way through a
// split or after a block that failed part-way: told to it or not yet.
TEST_F(MainWindowTest, AWindowsBlocksGoWithItsFileWhileAnotherWindowRuns)
{
    storeBlockSize(1);
    frmMain other(SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }});
    std::deque<QString> otherAnswers{makeTextFile(QStringLiteral("keep.log"), 3000)};
    std::vector<ScriptedDialog::Request> otherRequests;
    std::vector<Shown> otherShown;
    other.setDialog(std::make_unique<ScriptedDialog>(&otherAnswers, &otherRequests));
    other.setMessageBoxes(std::make_unique<RecordingBoxes>(&otherShown));
    other.cmdOpenFile_Click();
    ASSERT_TRUE(runUntil([&] { return !other.splitting(); }));
    const auto names = [this] {
        QStringList found = QDir(folder()).entryList(QDir::Files);
        found.removeIf(
            [](const QString &name) { return name.startsWith(QStringLiteral("keep.log")); });
        return found;
    };

    // Another file opened: the last one's blocks go.
    makeWindow(1);
    open(makeTextFile(QStringLiteral("first.log"), 5000));
    ASSERT_EQ(names().size(), 5);
    open(makeTextFile(QStringLiteral("second.log"), 3000));
    EXPECT_EQ(names(), (QStringList{"second.log1", "second.log2", "second.log3"}));
    // A cancelled dialog keeps them.
    answers.push_back(QString());
    find<QPushButton>(QStringLiteral("cmdOpenFile"))->click();
    EXPECT_EQ(names().size(), 3);
    window->close();
    EXPECT_EQ(names(), QStringList());

    // Closed part-way through a split, with blocks written that it was not yet told of.
    makeWindow(1);
    startOpen(makeTextFile(QStringLiteral("long.log"), 4 << 20));
    ASSERT_TRUE(runUntil([&] { return names().size() > 10; }));
    window->close();
    EXPECT_EQ(names(), QStringList());

    // After a block that failed part-way (the file size limit).
    makeWindow(2);
    const QString failing = makeTextFile(QStringLiteral("failed.log"), 9000);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 1500;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    open(failing);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(names(), QStringList{"failed.log1"});
    window->close();
    EXPECT_EQ(names(), QStringList());
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 3); // the other window's
    ASSERT_TRUE(otherShown.empty());
    other.close();
}
