// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window_fixture.h"

#include "platform/settings.h"
#include "view/rich_text_box.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>

using namespace tolvane;

void MainWindowTest::SetUp()
{
    TempTest::SetUp();
}

void MainWindowTest::TearDown()
{
    // The window is reset before the base teardown, so it is gone before TempTest deals with the
    // temporary folder that holds its blocks.
    window.reset();
    TempTest::TearDown();
}

void MainWindowTest::storeBlockSize(std::int32_t kb)
{
    // An ASSERT failure here returns only from this helper, so the calling test goes on unless it
    // checks for a fatal failure.
    ASSERT_TRUE(SaveSetting(SettingsApp, SettingsSection, SettingsKey, QString::number(kb)));
}

void MainWindowTest::makeWindow(std::optional<std::int32_t> blockSizeKB)
{
    // With no size given, nothing is stored and the window reads whatever size is already stored.
    if (blockSizeKB)
        storeBlockSize(*blockSizeKB);
    // The environment's function answers 1 << 40 (1099511627776) for every path it is asked about.
    window = std::make_unique<frmMain>(
        SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }});
    window->setDialog(std::make_unique<ScriptedDialog>(&answers, &requests));
    window->setMessageBoxes(std::make_unique<RecordingBoxes>(&shown, &saveAnswers));
}

void MainWindowTest::open(const QString &file)
{
    answers.push_back(file);
    find<QPushButton>(QStringLiteral("cmdOpenFile"))->click();
    waitForSplit();
}

void MainWindowTest::holdSplitAt(Gate &gate, std::int64_t number)
{
    // The hook runs on the split's thread for each block written; waiting there holds the split
    // until the gate opens or its 20-second wait ends. The gate must outlive the split.
    window->setBlockWrittenHook([&gate, number](const BlockEntry &block) {
        if (block.number == number)
            gate.Wait();
    });
}

void MainWindowTest::startOpen(const QString &file)
{
    answers.push_back(file);
    find<QPushButton>(QStringLiteral("cmdOpenFile"))->click();
}

QString MainWindowTest::status() const
{
    // Shortened to fit, it is whole in what a screen reader says.
    auto *label = find<QLabel>(QStringLiteral("lblState"));
    return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
}

void MainWindowTest::waitForSplit()
{
    // One 60-second deadline covers both waits below, with events run in 10 ms slices.
    QDeadlineTimer deadline(60000);
    while (window->splitting() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(window->splitting()) << "the split did not end in time";
    // What the split posted last (its final blocks and its end) is delivered
    // too, and the buttons of every block are made.
    QCoreApplication::processEvents();
    // pending() counts block buttons still to be made.
    while (strip()->pending() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(strip()->pending(), 0) << "the buttons were not all made in time";
}

QString MainWindowTest::makeTextFile(const QString &name, qint64 size)
{
    QByteArray text;
    for (int line = 1; text.size() < size; ++line)
        text += "line " + QByteArray::number(line) + " of a long log file, 日志\n";
    text.truncate(size);
    WriteFile(path(name), text);
    return path(name);
}

QString MainWindowTest::viewText() const
{
    // A long text comes in pieces: all of it.
    auto *view = find<RichTextBox>(QStringLiteral("txtBox"));
    QDeadlineTimer deadline(30000);
    // The view is given up to 30 seconds; after that, whatever text it holds is returned.
    while (view->loading() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return view->toPlainText();
}
