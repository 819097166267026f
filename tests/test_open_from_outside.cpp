// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/native_path.h"
#include "main_window_fixture.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>

#include <sys/stat.h>

#include <cstdio>
#include <functional>

using namespace tolvane;

TEST_F(MainWindowTest, APathFromOutsideOpensAsIfChosenInTheDialog)
{
    makeWindow(1);
    const QString file = makeTextFile(QStringLiteral("given.log"), 2500);
    // Opening by path must act like the dialog: with 2500 bytes there is a third block, and no
    // dialog request is made.
    window->OpenPath(file);
    waitForSplit();
    EXPECT_EQ(window->currentFile(), file);
    EXPECT_TRUE(blockButton(3));
    EXPECT_TRUE(requests.empty());

    // The same message as from the dialog for a name that does not exist.
    const QString missing = path(QStringLiteral("missing.log"));
    // The missing name is tried once by path and once through the dialog, and both tries must show
    // the same message.
    window->OpenPath(missing);
    open(missing);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, shown[1].text);
    EXPECT_EQ(shown[0].text,
              QStringLiteral("打开 ") + missing + QStringLiteral(" 文件失败\n文件或文件夹不存在"));
    // A failed open leaves no block buttons.
    EXPECT_FALSE(blockButton(1));
}

// A local file URL is accepted on drag-enter and opened on drop. A drag that carries a non-file
// URL is refused.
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
    // The event starts out accepted, so it is cleared first; otherwise the check would see the
    // default and not what the window decided.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// The source is given a name whose bytes are not UTF-8. Opening it by path and by drop must both
// work with no message, and the block files must carry the same name bytes.
TEST_F(MainWindowTest, AFileWhoseNameIsNotUtf8OpensFromAPathOrADrop)
{
    // "中文.log" in GBK, as an archive made on another system unpacks it.
    const QByteArray name = "\xD6\xD0\xCE\xC4.log";
    const QByteArray native = NativePath(dir()) + name;
    const QByteArray content = ReadFile(makeTextFile(QStringLiteral("plain.log"), 3000));
    // `::rename` takes the raw bytes, so the file on disk gets exactly `native` as its name.
    ASSERT_EQ(
        ::rename(NativePath(path(QStringLiteral("plain.log"))).constData(), native.constData()), 0);
    struct stat st {};

    makeWindow(1);
    window->show();
    QMimeData data;
    // The URL is built from the percent-encoded raw bytes, keeping '/', so the drop carries those
    // bytes rather than decoded text.
    data.setUrls(
        {QUrl(QStringLiteral("file://") + QString::fromLatin1(native.toPercentEncoding("/")))});
    const std::function<void()> ways[] = {
        [&] { window->OpenPath(PathFromNative(native)); },
        [&] {
            QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
            QCoreApplication::sendEvent(window.get(), &drop);
        },
    };
    // Each way reopens the same file in the same window, and each open splits it anew.
    for (const auto &open : ways) {
        open();
        waitForSplit();
        EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].text.toStdString());
        EXPECT_EQ(NativePath(window->currentFile()), native);
        // The blocks carry the name's own bytes; the user reads it decoded.
        ASSERT_EQ(::stat((NativePath(folder()) + '/' + name + '3').constData(), &st), 0);
        const QString status = this->status();
        EXPECT_TRUE(status.startsWith(dir() + QStringLiteral("中文.log 的大小是 3000 Bytes")))
            << status.toStdString();
        // Block 2 holds bytes 1024 to 2047 of the content.
        blockButton(2)->click();
        EXPECT_EQ(viewText(), QString::fromUtf8(content.mid(1024, 1024)));
    }
}
