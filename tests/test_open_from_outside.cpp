#include "main_window_fixture.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

TEST_F(MainWindowTest, APathFromOutsideOpensAsIfChosenInTheDialog)
{
    makeWindow();
    FileSizeKB = 1;
    const QString file = makeTextFile(QStringLiteral("given.log"), 2500);
    window->OpenPath(file);
    waitForSplit();
    EXPECT_EQ(window->currentFile(), file);
    EXPECT_TRUE(blockButton(3));
    EXPECT_TRUE(requests.empty());

    // The same message as from the dialog for a name that does not exist.
    const QString missing = path(QStringLiteral("missing.log"));
    window->OpenPath(missing);
    open(missing);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, shown[1].text);
    EXPECT_EQ(shown[0].text, QStringLiteral("打开 ") + missing + QStringLiteral(" 文件失败\n文件或文件夹不存在"));
    EXPECT_FALSE(blockButton(1));
}

TEST_F(MainWindowTest, AFileDroppedOnTheWindowIsOpened)
{
    makeWindow();
    window->show();
    const QString file = makeTextFile(QStringLiteral("dropped.txt"), 300);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(window->currentFile(), file);
    EXPECT_EQ(viewText(), QString::fromUtf8(ReadFile(file)));

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/x.txt"))});
    QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QCoreApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}
