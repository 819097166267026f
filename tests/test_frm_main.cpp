// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/status_bar.h"
#include "main_window/status_text.h"
#include "main_window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

#include <deque>

using namespace tolvane;

TEST_F(MainWindowTest, HasEveryControlWhereTheLayoutPutsIt)
{
    makeWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tolvane V1.6"));
    EXPECT_EQ(window->size(), QSize(492, 339));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);

    const struct {
        const char *name;
        QRect geometry;
        const char *text;
        const char *tip;
    } controls[] = {
        {"Image1", {6, 4, 452, 67}, nullptr, "访问Dorvik工作室"},
        {"cmdLoadFile0", {158, 14, 31, 21}, "0", ""},
        {"txtBox", {4, 74, 387, 245}, nullptr, ""},
        {"cmdOpenFile", {400, 90, 81, 25}, "打开(&O)...", "打开大容量文件"},
        {"cmdSaveFile", {400, 124, 81, 23}, "保存(&S)...", "保存分段文件"},
        {"cmdOption", {400, 158, 81, 23}, "设置(&O)", "设置"},
        {"cmdAbout", {400, 192, 81, 25}, "关于(&A)", "关于Quenlet"},
        {"cmdWebLink", {400, 230, 81, 25}, "软件网站(&E)", "访问Dorvik工作室"},
        {"cmdCancel", {400, 272, 81, 23}, "取消", "退出"},
    };
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name);
        auto *widget = find<QWidget>(QString::fromUtf8(c.name));
        ASSERT_TRUE(widget);
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(c.tip));
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
            EXPECT_FALSE(button->autoDefault() || button->isDefault());
        }
    }
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("cmdSaveFile"))->isEnabled());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("cmdLoadFile0"))->isHidden());
    EXPECT_EQ(find<QLabel>(QStringLiteral("lblState"))->text(),
              QStringLiteral("状态: 正在等待打开文件..."));
    EXPECT_EQ(find<QLabel>(QStringLiteral("lblState"))->pos(), QPoint(6, 2));
    // What a screen reader says: the banner and the view by name, the status line by its text.
    EXPECT_EQ(find<QWidget>(QStringLiteral("Image1"))->accessibleName(),
              QStringLiteral("Tolvane 横幅"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("txtBox"))->accessibleName(),
              QStringLiteral("文件内容"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("lblState"))->accessibleName(), QString());
    // The status bar: along the bottom, 15 pixels or as tall as its text needs
    // to show whole, never over the text view.
    const auto checkStatusBar = [this](int windowWidth, int windowHeight) {
        const QRect bar = find<QWidget>(QStringLiteral("Picture1"))->geometry();
        EXPECT_EQ(bar.left(), 0);
        EXPECT_EQ(bar.width(), windowWidth);
        EXPECT_EQ(bar.bottom(), windowHeight - 1);
        EXPECT_GE(bar.height(), 15);
        EXPECT_GT(bar.top(), find<QWidget>(QStringLiteral("txtBox"))->geometry().bottom());
        auto *label = find<QLabel>(QStringLiteral("lblState"));
        EXPECT_TRUE(QRect(QPoint(), bar.size()).contains(label->geometry())) << label->height();
        EXPECT_GE(label->height(), label->fontMetrics().height());
    };
    checkStatusBar(492, 339);

    // Tab order from the view, among the window's own controls.
    QStringList order;
    QWidget *w = find<QWidget>(QStringLiteral("txtBox"));
    for (int i = 0; i < 40 && order.size() < 8; ++i, w = w->nextInFocusChain())
        if (w->parentWidget() == window.get() && w->objectName().startsWith(QLatin1String("cmd")))
            order << w->objectName();
    EXPECT_EQ(order, (QStringList{"cmdOpenFile", "cmdSaveFile", "cmdAbout", "cmdWebLink",
                                  "cmdCancel", "cmdLoadFile0", "cmdOption", "cmdOpenFile"}));

    // Only the status bar follows the window's size.
    window->show();
    window->resize(700, 450);
    QCoreApplication::processEvents();
    checkStatusBar(700, 450);
    EXPECT_EQ(find<QWidget>(QStringLiteral("txtBox"))->geometry(), QRect(4, 74, 387, 245));
}

// At the window's size the where label (the encoding and the place) is always whole and the
// status text gives way to it: shortened, whole in its tooltip and in what a
// screen reader says; word for word again where there is room.
TEST_F(MainWindowTest, TheWhereLabelIsAlwaysWholeAndTheStatusTextGivesWay)
{
    makeWindow(1);
    window->show();
    const QString deep = path(QStringLiteral("日志归档-") + QString(190, QLatin1Char('d')) +
                              QStringLiteral("/2026/12/"));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString file = deep + QStringLiteral("app.log");
    QString text;
    for (int line = 1; line <= 300; ++line)
        text += QStringLiteral("2026-12-14 09:00:01 INFO 第 %1 行 用户登录\n").arg(line);
    // UTF-16LE with its mark, as this machine holds it.
    WriteFile(file, QByteArray("\xff\xfe") +
                        QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    open(file);
    blockButton(2)->click();
    QCoreApplication::processEvents();

    auto *state = find<QLabel>(QStringLiteral("lblState"));
    auto *where = find<QLabel>(QStringLiteral("lblWhere"));
    const QWidget *grip = find<QWidget>(QStringLiteral("Label1"));
    const QString whole = state->accessibleName();
    EXPECT_TRUE(
        whole.startsWith(file + QStringLiteral(" 的大小是 %1 Bytes,").arg(2 + text.size() * 2)))
        << whole.toStdString();
    const auto check = [&] {
        SCOPED_TRACE(where->text().toStdString());
        // Whole, as wide as its text, between the status text and the size grip.
        EXPECT_GE(where->width(), where->sizeHint().width());
        EXPECT_GT(where->x(), state->geometry().right());
        EXPECT_LT(where->geometry().right(), grip->x());
        // Shortened: what it shows between the "…" are the whole text's pieces, in order,
        // and none begins inside a number, which would read as a smaller one.
        const QString onView = state->text();
        EXPECT_EQ(state->accessibleName(), whole);
        EXPECT_EQ(state->toolTip(), whole);
        EXPECT_TRUE(onView.contains(QChar(0x2026))) << onView.toStdString();
        qsizetype from = 0;
        for (const QString &piece : onView.split(QChar(0x2026), Qt::SkipEmptyParts)) {
            const qsizetype at = whole.indexOf(piece, from);
            ASSERT_GE(at, 0) << piece.toStdString() << " of " << onView.toStdString();
            EXPECT_FALSE(at > 0 && piece[0].isDigit() && whole[at - 1].isDigit())
                << onView.toStdString();
            from = at + piece.size();
        }
        EXPECT_LE(state->fontMetrics().horizontalAdvance(onView), state->width());
    };
    EXPECT_TRUE(where->text().startsWith(QStringLiteral("UTF-16LE  第 2 块 第 ")))
        << where->text().toStdString();
    check();
    // The longest it says: a wide encoding, the last block there can be, lines in the billions.
    where->setText(QStringLiteral("UTF-16LE  第 32767 块 第 4294967295–4294967330 行"));
    where->adjustSize();
    FitStatusText(find<QWidget>(QStringLiteral("Picture1")));
    check();

    // With room, the status text is the whole text again, and nothing more is said of it.
    window->resize(state->x() + state->fontMetrics().horizontalAdvance(whole) + where->width() +
                       grip->width() + 100,
                   339);
    QCoreApplication::processEvents();
    EXPECT_EQ(state->text(), whole);
    EXPECT_TRUE(state->toolTip().isEmpty());
    EXPECT_TRUE(state->accessibleName().isEmpty());
    EXPECT_GT(where->x(), state->geometry().right());
}

// A status text too long for its room: the path in it is shortened first, the words around
// it kept; with less room than those words need, the whole text is shortened in the middle.
TEST(StatusText, ThePathGivesWayFirst)
{
    const QFontMetrics metrics(QApplication::font());
    const QString path = QStringLiteral("/home/用户/logs/") + QString(120, QLatin1Char('x')) +
                         QStringLiteral("/server.log");
    const QString text = QStringLiteral("打开 ") + path + QStringLiteral(" 文件失败");
    const int width = metrics.horizontalAdvance(text);
    EXPECT_EQ(FitText(text, path, metrics, width), text);
    EXPECT_EQ(FitText(text, QString(), metrics, width + 100), text);
    for (const int room :
         {width - 1, width / 2, metrics.horizontalAdvance(QStringLiteral("打开  文件失败")) + 40}) {
        SCOPED_TRACE(room);
        const QString shown = FitText(text, path, metrics, room);
        EXPECT_LE(metrics.horizontalAdvance(shown), room);
        ASSERT_TRUE(shown.startsWith(QStringLiteral("打开 /"))) << shown.toStdString();
        ASSERT_TRUE(shown.endsWith(QStringLiteral("g 文件失败"))) << shown.toStdString();
        const QString shortPath = shown.mid(3, shown.size() - 3 - 5);
        const qsizetype cut = shortPath.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 0);
        EXPECT_TRUE(path.startsWith(shortPath.left(cut)));
        EXPECT_TRUE(path.endsWith(shortPath.mid(cut + 1)));
    }
    // Less room than the words around the path: the whole text, shortened.
    const int little = metrics.horizontalAdvance(QStringLiteral("打开 文件"));
    const QString shown = FitText(text, path, metrics, little);
    EXPECT_LE(metrics.horizontalAdvance(shown), little);
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // There the path keeps its file name and the words after it give way at
    // their end: "…144 K" of a 6144 K file would read as a smaller size.
    const QString sizeLine = path + QStringLiteral(" 的大小是 6144 K,载入时间: 0.011秒");
    const int room = metrics.horizontalAdvance(QStringLiteral("…/server.log 的大小是 6144 K,载"));
    const QString sized = FitText(sizeLine, path, metrics, room);
    EXPECT_LE(metrics.horizontalAdvance(sized), room);
    EXPECT_TRUE(sized.startsWith(QStringLiteral("…/s"))) << sized.toStdString();
    ASSERT_TRUE(sized.endsWith(QChar(0x2026))) << sized.toStdString();
    const QString after = sized.chopped(1).mid(sized.indexOf(QStringLiteral(" 的大小是")));
    EXPECT_TRUE(sizeLine.mid(sizeLine.indexOf(QStringLiteral(" 的大小是"))).startsWith(after))
        << sized.toStdString();
    // A text without the path is shortened at its end too, line by line.
    const QString lines = text + QLatin1Char('\n') + QStringLiteral("第二行");
    const QStringList fitted =
        FitText(lines, QString(), metrics, width / 2).split(QLatin1Char('\n'));
    ASSERT_EQ(fitted.size(), 2);
    EXPECT_TRUE(fitted[0].contains(QChar(0x2026)));
    EXPECT_EQ(fitted[1], QStringLiteral("第二行"));
}

TEST_F(MainWindowTest, StartUpReadsTheStoredBlockSizeAndWritesNothingBack)
{
    const struct {
        const char *stored; // nullptr: no key
        std::int32_t expected;
    } cases[] = {
        {nullptr, 512}, {"1024", 1024}, {"abc", 512}, {"0", 512},
        {"-5", 512},    {"1.5", 2},     {"2.5", 2},   {"99999999", 512},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        QFile::remove(configFile());
        if (c.stored)
            WriteFile(configFile(), QByteArray("[TVN]\nFileSize=") + c.stored + "\n");
        const QByteArray before = ReadFile(configFile());
        FileSizeKB = 7;
        makeWindow();
        EXPECT_EQ(FileSizeKB, c.expected);
        EXPECT_EQ(ReadFile(configFile()), before);
        window.reset();
    }
}

// A file that looks binary opens as any other; the status line says what it looks like.
TEST_F(MainWindowTest, AFileThatLooksBinaryIsSaidToInTheStatusLine)
{
    makeWindow(1);
    QByteArray controls;
    for (int i = 0; i < 3000; ++i)
        controls += static_cast<char>(i % 7 + 1);
    QByteArray utf16("\xff\xfe");
    for (char c : QByteArray("a line of text\n").repeated(50))
        utf16 += QByteArray(1, c) + '\0';
    const struct {
        const char *name;
        QByteArray bytes;
        bool binary;
    } cases[] = {
        {"text.log", "plain text\n", false},
        {"nul.bin", QByteArray("abc\0def\n", 8), true},
        {"controls.bin", controls, true}, // split: over one and a half blocks
        {"utf16.log", utf16, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        WriteFile(file, c.bytes);
        open(file);
        EXPECT_TRUE(status().startsWith(file + QStringLiteral(" 的大小是 ")))
            << status().toStdString();
        EXPECT_EQ(status().contains(QStringLiteral("(看起来是二进制文件)")), c.binary)
            << status().toStdString();
    }
}

// A file libmagic names a kind that is not text (a program, a picture, a database) is shown
// as text only when the user says so; texts it calls something else open as before. What it
// is named is what `file` says of the same bytes (of a compressed file, of its text).
TEST_F(MainWindowTest, AFileNamedNotTextIsShownAsTextOnlyWhenTheUserSaysSo)
{
    makeWindow(64);
    std::deque<int> choices;
    auto boxes = std::make_unique<RecordingBoxes>(&shown, &saveAnswers);
    boxes->setChoices(&choices);
    window->setMessageBoxes(std::move(boxes));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path(QStringLiteral("picture.png"))));
    RunShell(dir(), QStringLiteral(R"(cp /bin/true program
gzip -c program >program.gz
sqlite3 data.sqlite 'create table t(a, b); insert into t values (1, "日志");'
python3 - <<'PY'
import json, zlib
page = zlib.compress(b'BT /F1 12 Tf 72 712 Td (Hello) Tj ET\n' * 20)
open('paper.pdf', 'wb').write(b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Filter /FlateDecode >>\nstream\n'
    + page + b'\nendstream\nendobj\n')
log = ''.join('2026-12-14 09:00:%02d INFO 用户 zhang.san 登录成功,耗时 %d ms\n' % (i % 60, i) for i in range(4000))
open('gb18030.log', 'wb').write(log.encode('gb18030'))
open('gb18030-nul.log', 'wb').write(log.encode('gb18030').replace(b'\n', b'\0\n'))
open('utf8.json', 'w', encoding='utf-8').write(json.dumps({'用户': 'zhang.san', 'ids': list(range(50))}, ensure_ascii=False))
PY
)"));
    const QString note = QStringLiteral("(看起来是二进制文件");
    const struct {
        const char *name;
        const char *what; // the command whose output `file` names; empty: opens as text
        bool binary;      // the status line says it looks binary
        const char *sort; // what the question calls it, before libmagic's words
    } cases[] = {
        {"program", "cat program", true, "程序"},
        {"program.gz", "gzip -dc program.gz", true, "程序"},
        {"picture.png", "cat picture.png", true, "图片"},
        {"data.sqlite", "cat data.sqlite", true, "数据库"},
        {"paper.pdf", "cat paper.pdf", true, "文档"},
        {"gb18030.log", "", false, ""},    // "ISO-8859 text"
        {"gb18030-nul.log", "", true, ""}, // "data": NULs, as before
        {"utf8.json", "", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        const bool asks = *c.what != '\0';
        shown.clear();
        open(makeTextFile(QStringLiteral("before.log"), 100)); // what stays when it is refused
        const QString before = status();
        open(file); // no choice left: 取消
        if (asks) {
            // Without its ELF reader, which reads a file's program headers but not bytes given.
            const QString kind =
                QString::fromUtf8(
                    RunShell(dir(),
                             QString::fromLatin1(c.what) +
                                 QStringLiteral(" | head -c 65536 >head && file -b -e elf head")))
                    .section(QLatin1Char(','), 0, 0)
                    .trimmed();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(shown[0].question);
            EXPECT_EQ(shown[0].text,
                      QStringLiteral("文件 %1 看起来是二进制文件(%2)。\n\n仍要当作文本打开吗?")
                          .arg(file, QString::fromUtf8(c.sort) + QStringLiteral(",") + kind));
            // Refused: nothing of it is shown or cut, as after a cancelled Open.
            EXPECT_TRUE(window->currentFile().isEmpty());
            EXPECT_FALSE(blockButton(1));
            EXPECT_EQ(status(), before);
            EXPECT_TRUE(
                QDir(folder())
                    .entryList({QStringLiteral("%1*").arg(QLatin1String(c.name))}, QDir::Files)
                    .isEmpty());

            shown.clear();
            choices.push_back(0); // 当作文本打开
            open(file);
            EXPECT_EQ(shown.size(), 1u);
            EXPECT_TRUE(status().contains(note + QStringLiteral(": ") + QString::fromUtf8(c.sort) +
                                          QStringLiteral(",") + kind + QLatin1Char(')')))
                << status().toStdString();
        } else {
            EXPECT_TRUE(shown.empty()) << shown[0].text.toStdString();
        }
        EXPECT_EQ(window->currentFile(), file);
        EXPECT_TRUE(status().startsWith(file + QStringLiteral(" 的大小是 ")))
            << status().toStdString();
        EXPECT_EQ(status().contains(note), c.binary) << status().toStdString();
    }
}

TEST_F(MainWindowTest, OpenLoadsSmallFilesWholeAndSplitsLargeOnes)
{
    makeWindow();
    const struct {
        qint64 kb;
        int blocks; // 0: loaded whole
    } cases[] = {{0, 0}, {700, 0}, {768, 2}, {1280, 3}, {1537, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kb);
        const QString file = makeTextFile(QStringLiteral("f%1.log").arg(c.kb), c.kb * 1024);
        open(file);
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(window->currentFile(), file);
        EXPECT_TRUE(find<QPushButton>(QStringLiteral("cmdSaveFile"))->isEnabled());
        const QString status = this->status();
        if (c.blocks == 0) {
            EXPECT_EQ(viewText(), QString::fromUtf8(ReadFile(file)));
            // Read whole, it is told of as a split file is: by its size.
            EXPECT_EQ(
                status,
                QStringLiteral("%1 的大小是 %2 Bytes,%3 K").arg(file).arg(c.kb * 1024).arg(c.kb));
            EXPECT_FALSE(blockButton(1));
        } else {
            EXPECT_TRUE(status.startsWith(file + QStringLiteral(" 的大小是 ")));
            EXPECT_TRUE(blockButton(c.blocks));
            EXPECT_FALSE(blockButton(c.blocks + 1));
            EXPECT_TRUE(
                QFileInfo::exists(folder() + QStringLiteral("/f%1.log%2").arg(c.kb).arg(c.blocks)));
        }
    }
    ASSERT_FALSE(requests.empty());
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].title, QStringLiteral("打开文件"));
    EXPECT_EQ(requests[0].flags, 6);
    EXPECT_EQ(requests[0].filter, QStringLiteral("所有文件{*.*}|*.*|文本文件{*.TXT}|*.txt|"));
    EXPECT_EQ(requests[0].initDir, QDir::currentPath());
}

TEST_F(MainWindowTest, ACancelledOpenRemovesTheButtonsAndChangesNothingElse)
{
    makeWindow();
    open(QString());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("cmdSaveFile"))->isEnabled());

    WriteFile(path(QStringLiteral("small.txt")), "a small file\n小文件\n");
    open(path(QStringLiteral("small.txt")));
    open(makeTextFile(QStringLiteral("big.log"), 2 * 512 * 1024));
    ASSERT_TRUE(blockButton(2));
    const QString status = this->status();

    open(QString());
    EXPECT_FALSE(blockButton(1));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(viewText(), QString::fromUtf8(ReadFile(path(QStringLiteral("small.txt")))));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("cmdSaveFile"))->isEnabled());
    EXPECT_EQ(this->status(), status);
}

TEST_F(MainWindowTest, AFileThatCannotBeOpenedIsToldWithItsReason)
{
    makeWindow();
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("a folder"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600), 0);
    const struct {
        QString file;
        QString reason;
    } cases[] = {
        {path(QStringLiteral("typed-but-missing.log")), QStringLiteral("文件或文件夹不存在")},
        {path(QStringLiteral("a folder")), QStringLiteral("这是一个文件夹,不是文件")},
        {path(QStringLiteral("pipe")), QStringLiteral("这不是一个普通文件")},
    };
    for (const auto &c : cases) {
        shown.clear();
        open(c.file);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].warning);
        EXPECT_EQ(shown[0].title, QStringLiteral("Tolvane"));
        EXPECT_EQ(shown[0].text,
                  QStringLiteral("打开 ") + c.file + QStringLiteral(" 文件失败\n") + c.reason);
    }
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("cmdSaveFile"))->isEnabled());
}

TEST_F(MainWindowTest, AFailedSplitIsToldAndMakesNoButtons)
{
    makeWindow();
    WriteFile(folder(), "a file where the block folder should be");
    open(makeTextFile(QStringLiteral("big.log"), 3 * 512 * 1024));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_TRUE(shown[0].text.contains(folder()));
    EXPECT_FALSE(blockButton(1));
}

TEST_F(MainWindowTest, ClosingTheWindowAnyWayClearsTheBlockFolder)
{
    const std::function<void(frmMain &)> closers[] = {
        [](frmMain &w) { w.close(); },
        [this](frmMain &) { find<QPushButton>(QStringLiteral("cmdCancel"))->click(); },
        [](frmMain &w) {
            QApplication::setActiveWindow(&w);
            QTest::keyClick(&w, Qt::Key_Escape);
        },
    };
    for (const auto &close : closers) {
        makeWindow();
        window->show();
        open(makeTextFile(QStringLiteral("big.log"), 3 * 512 * 1024));
        ASSERT_TRUE(QFileInfo::exists(folder()));
        close(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(QFileInfo::exists(folder()));
        window.reset();
    }
}
