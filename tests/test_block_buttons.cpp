#include "main_window_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QScrollBar>

TEST_F(MainWindowTest, BlockButtonsFillRowsOfThirteenThenFourteen)
{
    const struct {
        int n;
        int button;
        QPoint pos; // pixels inside the strip; twips / 15
    } cases[] = {
        {13, 1, {31, 2}},   {13, 13, {403, 2}}, {14, 14, {31, 26}}, {28, 15, {62, 26}},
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
    }
}

TEST_F(MainWindowTest, TheButtonStripNeverCoversTheTextView)
{
    makeWindow();
    window->show();
    for (const int n : {3, 41, 42, 500}) {
        SCOPED_TRACE(n);
        strip()->RemoveAll();
        strip()->Create(n);
        EXPECT_LE(strip()->geometry().bottom(), find<QWidget>(QStringLiteral("txtBox"))->geometry().top());
        EXPECT_EQ(strip()->verticalScrollBar()->maximum() > 0, n > 41);
    }
}

TEST_F(MainWindowTest, PressingABlockShowsItAndMarksItsButton)
{
    makeWindow();
    const QString file = makeTextFile(QStringLiteral("big.log"), 5 * 1024 + 100);
    FileSizeKB = 1;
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
    EXPECT_EQ(shown[0].text, QStringLiteral("打开 ") + folder() + QStringLiteral("/big.log2 文件失败\n文件或文件夹不存在"));
    EXPECT_EQ(viewText(), text);
    EXPECT_FALSE(blockButton(5)->isEnabled());
    EXPECT_TRUE(blockButton(2)->isEnabled());
}

TEST_F(MainWindowTest, ClosingOneWindowTakesTheBlocksOfAnotherAndItSaysSo)
{
    makeWindow();
    FileSizeKB = 1;
    open(makeTextFile(QStringLiteral("mine.log"), 3000));
    ASSERT_TRUE(blockButton(3));
    {
        frmMain other(SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }});
        std::deque<QString> otherAnswers{makeTextFile(QStringLiteral("theirs.log"), 3000)};
        std::vector<ScriptedDialog::Request> otherRequests;
        std::vector<Shown> otherShown;
        other.setDialog(std::make_unique<ScriptedDialog>(&otherAnswers, &otherRequests));
        other.setMessageBoxes(std::make_unique<RecordingBoxes>(&otherShown));
        other.cmdOpenFile_Click();
        other.close();
        EXPECT_TRUE(otherShown.empty());
    }
    EXPECT_FALSE(QFileInfo::exists(folder()));

    blockButton(2)->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_EQ(shown[0].text, QStringLiteral("打开 ") + folder() + QStringLiteral("/mine.log2 文件失败\n无法打开文件夹 ") +
                                 folder() + QStringLiteral(": 文件或文件夹不存在"));
    EXPECT_TRUE(blockButton(2)->isEnabled());
}
