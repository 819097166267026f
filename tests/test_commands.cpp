// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/about.h"
#include "main_window_fixture.h"
#include "platform/launcher.h"
#include "platform/qt_translation.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>

using namespace tolvane;

namespace {

// Stands in for the platform launcher: every URL asked for is logged, and the fixed answer lets a
// test act out an open that works or one that fails.
class RecordingLauncher : public Launcher {
public:
    RecordingLauncher(std::vector<QUrl> *log, bool works) : m_log(log), m_works(works) {}
    // The URL is logged before the answer, so a failed open is still seen as attempted.
    bool OpenUrl(const QUrl &url) override
    {
        m_log->push_back(url);
        return m_works;
    }

private:
    // Points at the test's own vector, which must outlive this launcher.
    std::vector<QUrl> *m_log;
    bool m_works;
};

class CommandsTest : public MainWindowTest {
protected:
    // Finds a command button by its object name and clicks it, so the handler runs before the call
    // returns.
    void press(const char *name) { find<QPushButton>(QLatin1String(name))->click(); }
};

} // namespace

// Block 2 of a 4000-byte file split into 1 KB blocks is saved through the scripted dialog; the
// dialog is asked twice in all, first by the open and then by the save, so index 1 is the save.
TEST_F(CommandsTest, SaveWritesTheBlockOnViewAndSaysSo)
{
    makeWindow(1);
    const QString file = makeTextFile(QStringLiteral("big.log"), 4000);
    open(file);
    blockButton(2)->click();
    const QString target = path(QStringLiteral("saved.txt"));
    answers.push_back(target);
    press("cmdSaveFile");

    EXPECT_EQ(ReadFile(target), ReadFile(folder() + QStringLiteral("/big.log2")));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].save);
    EXPECT_EQ(requests[1].title, QStringLiteral("保存文件"));
    EXPECT_EQ(requests[1].flags, 6);
    EXPECT_EQ(requests[1].filter, QStringLiteral("文本文件{*.TXT}|*.txt|所有文件{*.*}|*.*|"));
    EXPECT_EQ(requests[1].initDir, QDir::currentPath());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].warning);
    EXPECT_EQ(shown[0].text, QStringLiteral("保存文件 ") + target + QStringLiteral(" 成功!"));

    // The blocks still load from the opened file, not from the saved one.
    blockButton(3)->click();
    // Saving does not make the saved file the current one, so later buttons still load blocks
    // split from big.log.
    EXPECT_EQ(window->currentFile(), file);
    answers.push_back(path(QStringLiteral("block3.txt")));
    press("cmdSaveFile");
    EXPECT_EQ(ReadFile(path(QStringLiteral("block3.txt"))),
              ReadFile(folder() + QStringLiteral("/big.log3")));
    // Each successful save adds one message of its own.
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(CommandsTest, ACancelledSaveIsSilentAndAFailedOneIsTold)
{
    makeWindow();
    WriteFile(path(QStringLiteral("small.txt")), "hello\n");
    open(path(QStringLiteral("small.txt")));
    // An empty answer is the scripted dialog's way of being cancelled.
    answers.push_back(QString());
    press("cmdSaveFile");
    EXPECT_TRUE(shown.empty());

    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("a folder"))));
    const struct {
        QString target;
        QString reason;
    } cases[] = {
        {path(QStringLiteral("no such folder/x.txt")), QStringLiteral("文件或文件夹不存在")},
        {path(QStringLiteral("a folder")), QStringLiteral("这是一个文件夹,不是文件")},
    };
    // Each failing target gets a warning whose text names the target and gives the reason on a
    // second line.
    for (const auto &c : cases) {
        shown.clear();
        answers.push_back(c.target);
        press("cmdSaveFile");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].warning);
        EXPECT_EQ(shown[0].text,
                  QStringLiteral("保存文件 ") + c.target + QStringLiteral(" 失败\n") + c.reason);
    }
}

TEST_F(CommandsTest, AboutShowsItsLinesJoinedByCrLf)
{
    makeWindow();
    press("cmdAbout");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].warning);
    EXPECT_EQ(shown[0].title, QStringLiteral("关于"));
    // The About text is split on CRLF; six parts with empty ones at 1 and 3 means blank lines sit
    // between the paragraphs.
    const QStringList lines = shown[0].text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("Tolvane(Quenlet) Ver1.6"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(
        lines[2],
        QStringLiteral(
            "使用电脑的过程中,难免碰到打开大文件的难题,本软件助您一臂之力,轻轻松松几秒钟搞定"));
    EXPECT_EQ(lines[3], QString());
    EXPECT_TRUE(lines[4].contains(QStringLiteral("Dorvik工作室")));
    EXPECT_EQ(lines[5], WebAddress());
    // The lines are joined, not each ended, so no CRLF trails the last one.
    EXPECT_FALSE(shown[0].text.endsWith(QStringLiteral("\r\n")));
}

TEST_F(CommandsTest, TheWebLinkAndTheBannerOpenTheSiteAndAFailureIsTold)
{
    std::vector<QUrl> opened;
    makeWindow();
    window->setLauncher(std::make_unique<RecordingLauncher>(&opened, true));
    press("cmdWebLink");
    QWidget *banner = find<QWidget>(QStringLiteral("Image1"));
    // The banner image is clickable too; both routes must reach the launcher with the same
    // address.
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(WebAddress()));
    EXPECT_EQ(opened[1], QUrl(WebAddress()));
    EXPECT_TRUE(shown.empty());

    // Swapping in a launcher that fails turns the same press into a warning that names the
    // address.
    window->setLauncher(std::make_unique<RecordingLauncher>(&opened, false));
    press("cmdWebLink");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_TRUE(shown[0].text.contains(WebAddress()));
}

// The modal options dialog blocks inside press(), so a timer polls for the active modal widget,
// fills in a block size of 1 and presses OK from within that loop.
TEST_F(CommandsTest, TheOptionsDialogIsModalAndItsSizeAppliesToTheNextOpen)
{
    makeWindow();
    window->show();
    bool sawDialog = false;
    QTimer poll(window.get());
    poll.setInterval(10);
    const auto deadline = QDeadlineTimer(5000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = QApplication::activeModalWidget();
        // Keep polling until a modal dialog appears or 5 s pass; after the deadline polling stops,
        // and sawDialog stays false.
        if (!dialog && !deadline.hasExpired())
            return;
        poll.stop();
        if (!dialog)
            return;
        sawDialog = dialog->objectName() == QLatin1String("frmOption");
        dialog->findChild<QLineEdit *>(QStringLiteral("txtFileSize"))->setText(QStringLiteral("1"));
        dialog->findChild<QPushButton *>(QStringLiteral("cmdOk"))->click();
    });
    poll.start();
    press("cmdOption");
    EXPECT_TRUE(sawDialog);
    // The size is in KB, so the next 3000-byte file splits into 1024, 1024 and 952 bytes: three
    // buttons and no fourth.
    EXPECT_EQ(FileSizeKB, 1);

    open(makeTextFile(QStringLiteral("three.log"), 3000));
    EXPECT_TRUE(blockButton(3));
    EXPECT_FALSE(blockButton(4));
}

TEST(QtTexts, AreInChineseWhateverTheLocale)
{
    // An English default locale shows that the Chinese texts come from the installed translator
    // and not from the locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto translator = TranslateQtToChinese();
    ASSERT_TRUE(translator) << "Qt's Chinese translation is not installed";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // The translator is taken back out so later tests in this process see Qt's texts as they were.
    QCoreApplication::removeTranslator(translator.get());
}

// Three buttons fill only part of the first row, leaving bare strip lying over the banner.
TEST_F(CommandsTest, TheBannerUnderTheBlockStripStaysTheWebLink)
{
    std::vector<QUrl> opened;
    makeWindow(1);
    window->setLauncher(std::make_unique<RecordingLauncher>(&opened, true));
    window->show();
    open(makeTextFile(QStringLiteral("three.log"), 3000)); // one short row of buttons
    QWidget *banner = find<QWidget>(QStringLiteral("Image1"));
    // Returns the topmost child under a window point together with that point in the child's own
    // coordinates.
    const auto under = [this](QPoint inWindow) {
        QWidget *w = window->childAt(inWindow);
        return std::make_pair(w, w ? w->mapFrom(window.get(), inWindow) : QPoint());
    };

    // Over the banner, below the row of buttons: the strip lies there.
    const auto [strip, at] = under(QPoint(300, 50));
    ASSERT_TRUE(strip);
    EXPECT_NE(strip, banner);
    QMouseEvent move(QEvent::MouseMove, at, strip->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(strip, &move);
    EXPECT_EQ(strip->cursor().shape(), banner->cursor().shape());
    EXPECT_EQ(strip->cursor().hotSpot(), banner->cursor().hotSpot());
    QHelpEvent tip(QEvent::ToolTip, at, strip->mapToGlobal(at));
    QCoreApplication::sendEvent(strip, &tip);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("访问Dorvik工作室"));
    QTest::mouseClick(strip, Qt::LeftButton, {}, at);
    ASSERT_EQ(opened.size(), 1u);

    // A button takes its own click; the strip beside the banner is nothing.
    const auto [button, onButton] = under(blockButton(2)->mapTo(window.get(), QPoint(5, 5)));
    EXPECT_EQ(button, blockButton(2));
    QTest::mouseClick(button, Qt::LeftButton, {}, onButton);
    // A point on the strip beside the banner does nothing, so the count of opened URLs stays at
    // one.
    const auto [beside, besideAt] = under(QPoint(475, 40));
    ASSERT_TRUE(beside);
    QTest::mouseClick(beside, Qt::LeftButton, {}, besideAt);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(blockButton(2)->isEnabled()); // block 2 on view

    // Not while the web link button cannot be pressed.
    find<QPushButton>(QStringLiteral("cmdWebLink"))->setEnabled(false);
    // With the web link button disabled, a click on the strip over the banner opens nothing and
    // shows nothing.
    QTest::mouseClick(strip, Qt::LeftButton, {}, at);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(shown.empty());
}

TEST_F(CommandsTest, EnterPressesTheFocusedCommandButtonAndNoOther)
{
    makeWindow();
    window->show();
    QApplication::setActiveWindow(window.get());
    auto *about = find<QPushButton>(QStringLiteral("cmdAbout"));
    about->setFocus();
    QTest::keyClick(about, Qt::Key_Return);
    // The button's press is animated, so events are pumped for up to 2 s until the About message
    // has been recorded.
    QDeadlineTimer deadline(2000); // the press is animated
    while (shown.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("关于"));

    // In the text view Enter is a new line and presses nothing.
    shown.clear();
    auto *view = find<QPlainTextEdit>(QStringLiteral("txtBox"));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_TRUE(shown.empty());
    // The view starts empty, so a single newline shows that Enter was typed into it.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("\n"));
}

// Edits on view are never thrown away without a word: every way that would
// replace the text or close the window asks first, and does what is answered.
TEST_F(CommandsTest, EditsAreSavedOrGivenUpAsTheUserSaysBeforeTheyWouldBeLost)
{
    const QString question = QStringLiteral("显示的文本已修改,是否保存修改?");
    // Every way that would replace the block on view or close the window, each paired with a check
    // that it went ahead.
    const struct {
        const char *name;
        std::function<void()> act;
        // Whether it went ahead: the block on view, or the window, is gone.
        std::function<bool()> done;
    } ways[] = {
        {"another block's button", [this] { blockButton(3)->click(); },
         [this] { return strip()->marked() == 3; }},
        {"Ctrl+PgDn", [this] { window->onView().ShowNextBlock(); },
         [this] { return strip()->marked() == 3; }},
        {"Open",
         [this] {
             answers.push_back(path(QStringLiteral("big.log")));
             press("cmdOpenFile");
         },
         [this] { return strip()->marked() == 0; }},
        {"Ctrl+O",
         [this] {
             answers.push_back(path(QStringLiteral("big.log")));
             QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
         },
         [this] { return strip()->marked() == 0; }},
        {"Esc", [this] { QTest::keyClick(window.get(), Qt::Key_Escape); },
         [this] { return !window->isVisible(); }},
        {"the close box", [this] { window->close(); }, [this] { return !window->isVisible(); }},
    };
    const QString file = makeTextFile(QStringLiteral("big.log"), 4000);
    // Each way is tried with each answer to the save question, in a fresh window every time.
    for (const auto &way : ways) {
        for (const SaveChoice answer :
             {SaveChoice::Cancel, SaveChoice::Discard, SaveChoice::Save}) {
            SCOPED_TRACE(std::string(way.name) + " answered " +
                         std::to_string(static_cast<int>(answer)));
            makeWindow(1);
            window->show();
            open(file);
            blockButton(2)->click();
            auto *view = find<QPlainTextEdit>(QStringLiteral("txtBox"));
            const QByteArray block = ReadFile(folder() + QStringLiteral("/big.log2"));

            // Untouched, nothing is asked.
            if (way.name != std::string("Esc") && way.name != std::string("the close box")) {
                way.act();
                waitForSplit();
                EXPECT_TRUE(way.done());
                blockButton(2)->click();
            }
            shown.clear();
            QTextCursor cursor(view->document());
            cursor.insertText(QStringLiteral("已编辑"));
            // The scripted answer to the save question, taken when the way asks it.
            saveAnswers = {answer};
            const QString target = path(QStringLiteral("keptxt"));
            QFile::remove(target);
            // Queued before the way runs, so it comes ahead of any answer that the Open ways push
            // for their own dialog.
            answers.push_back(target); // the save dialog, when asked
            way.act();
            waitForSplit();

            ASSERT_FALSE(shown.empty());
            EXPECT_TRUE(shown[0].question);
            EXPECT_EQ(shown[0].text, question);
            // Cancel keeps the edit on view; Discard and Save both let the way go ahead.
            EXPECT_EQ(way.done(), answer != SaveChoice::Cancel);
            if (answer == SaveChoice::Cancel) {
                EXPECT_TRUE(view->toPlainText().startsWith(QStringLiteral("已编辑")));
            }
            if (answer == SaveChoice::Save) {
                // The edit was inserted at the start of the document, so the saved file is the
                // inserted text followed by block 2's bytes.
                EXPECT_EQ(ReadFile(target), QStringLiteral("已编辑").toUtf8() + block);
            } else {
                EXPECT_FALSE(QFile::exists(target));
            }
            // Unused answers are dropped so the next round's dialogs start from an empty queue.
            answers.clear();
            window.reset();
        }
    }
}
