#include "main_window_fixture.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QTimer>

TEST_F(MainWindowTest, APathFromOutsideOpensAsIfChosenInTheDialog)
{
    makeWindow();
    FileSizeKB = 1;
    const QString file = makeTextFile(QStringLiteral("given.log"), 2500);
    window->OpenPath(file);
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

TEST_F(MainWindowTest, ALongSplitShowsProgressAndClosingStopsIt)
{
    makeWindow();
    window->show();
    window->setProgressDelay(0);
    // 16,384 blocks of 32 KB: long enough to be seen and stopped.
    const QString file = path(QStringLiteral("long.bin"));
    MakeSparseFile(file, std::int64_t{512} << 20);
    FileSizeKB = 32;
    QStringList seen;
    bool commandsWaited = false;
    QTimer watch(window.get());
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!window->splitting())
            return;
        seen << find<QLabel>(QStringLiteral("lblState"))->text();
        commandsWaited = !find<QPushButton>(QStringLiteral("cmdOpenFile"))->isEnabled() &&
                         !find<QPushButton>(QStringLiteral("cmdOption"))->isEnabled();
        if (seen.last().contains(QStringLiteral("已复制"))) {
            watch.stop();
            window->close();
        }
    });
    watch.start();
    open(file);
    watch.stop();
    if (seen.isEmpty() || !seen.last().contains(QStringLiteral("已复制")))
        GTEST_SKIP() << "the split ended before it showed progress";
    EXPECT_TRUE(seen.last().startsWith(file + QStringLiteral(" 的大小是 536870912 Bytes,524288 K  已复制 ")));
    EXPECT_TRUE(commandsWaited);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(shown.empty());
}
