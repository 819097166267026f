// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window_fixture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using namespace tolvane;

namespace {

// Fixture that adds a shell helper, so each test can build its compressed input with gzip or xz in
// its own folder before opening it.
class CompressedFileTest : public MainWindowTest {
protected:
    // Runs `command` with sh in the test's folder.
    void Shell(const QString &command) { RunShell(dir(), command); }
};

} // namespace

TEST_F(CompressedFileTest, ACompressedLogOpensInBlocksWithBothSizesOnTheStatusLine)
{
    makeWindow(1);
    // With no delay the unpacking message reaches statusChanged before the final size line, and
    // the first assertion below depends on that order.
    window->setProgressDelay(0);
    // 5 × 1024 = 5120 bytes, the size the status line must report; cut at 1024 bytes this gives
    // exactly the five blocks asserted below.
    const QString plain = makeTextFile(QStringLiteral("app.log"), 5 * 1024);
    Shell(QStringLiteral("gzip -c app.log > app.log.gz"));
    const QString file = path(QStringLiteral("app.log.gz"));
    const qint64 packed = QFileInfo(file).size();
    QStringList seen;
    QObject::connect(window.get(), &frmMain::statusChanged,
                     [&](const QString &text) { seen << text; });
    open(file);

    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(),
              file + QStringLiteral(" 是 gzip 压缩文件,大小 %1 Bytes,正在解压").arg(packed));
    // The fixed part is escaped and matched exactly, while the load time may be a whole number or
    // a decimal, since it varies from run to run.
    const QRegularExpression final(
        QStringLiteral("^") +
        QRegularExpression::escape(
            file + QStringLiteral(" 的大小是 5120 Bytes,5 K,压缩后 %1 Bytes").arg(packed)) +
        QStringLiteral(",载入时间: [0-9]+(\\.[0-9]+)?秒$"));
    EXPECT_TRUE(final.match(status()).hasMatch()) << status().toStdString();
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(window->blockIndex().Count(), 5);
    const QString text = QString::fromUtf8(ReadFile(plain));
    blockButton(2)->click();
    // Block 2 starts after as many characters as the first 1024 bytes decode to, and spans as many
    // as bytes 1024 to 2047 decode to, so decoded lengths rather than byte counts are compared.
    EXPECT_EQ(viewText(), text.mid(QString::fromUtf8(ReadFile(plain).left(1024)).size(),
                                   QString::fromUtf8(ReadFile(plain).mid(1024, 1024)).size()));
    EXPECT_EQ(blockButton(6), nullptr);
}

TEST_F(CompressedFileTest, AShortTextIsShownWholeAndDamageIsToldWithTheTextKept)
{
    makeWindow(1);
    // 1200 bytes is short enough to show whole, so the status has no load time and no packed size.
    const QString plain = makeTextFile(QStringLiteral("short.log"), 1200);
    Shell(QStringLiteral("xz -c short.log > short.xz"));
    open(path(QStringLiteral("short.xz")));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(viewText(), QString::fromUtf8(ReadFile(plain)));
    EXPECT_EQ(status(),
              path(QStringLiteral("short.xz")) + QStringLiteral(" 的大小是 1200 Bytes,1 K"));
    EXPECT_EQ(blockButton(1), nullptr);
    // Its one or two block files hold it, but they are not blocks to step to.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Ctrl+PageDown would step to a next block; with the text whole, the view must keep the same
    // text.
    QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(viewText(), QString::fromUtf8(ReadFile(plain)));

    // Cut short: the blocks before the cut are kept, the failure told with its block.
    makeTextFile(QStringLiteral("long.log"), 64 * 1024);
    // stat gives the gzip file's byte size, shell arithmetic halves it, and head copies only that
    // first half, so the stream breaks part-way through.
    Shell(QStringLiteral("gzip -c long.log > a && head -c $(($(stat -c %s a) / 2)) a > cut.gz"));
    const QString cut = path(QStringLiteral("cut.gz"));
    open(cut);
    ASSERT_EQ(shown.size(), 1u);
    const std::int64_t blocks = window->blockIndex().Count();
    ASSERT_GT(blocks, 1);
    // The error names the last kept block as the one being unpacked when the data ran out.
    EXPECT_EQ(shown[0].text, QStringLiteral("打开 ") + cut +
                                 QStringLiteral(" 文件失败\n解压第 %1 块时出错: "
                                                "压缩文件不完整,在数据结束之前就断了。"
                                                "已解压出的内容都保留。")
                                     .arg(blocks));
    EXPECT_TRUE(status().startsWith(cut + QStringLiteral(" 的大小是 ")));
    EXPECT_TRUE(status().endsWith(QStringLiteral(",压缩后 %1 Bytes").arg(QFileInfo(cut).size())))
        << status().toStdString();
    // The last block still holds the text unpacked before the cut.
    blockButton(static_cast<int>(blocks))->click();
    EXPECT_FALSE(viewText().isEmpty());
}
