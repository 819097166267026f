// SPDX-License-Identifier: GPL-3.0-or-later
// The longest waits of the real main window, each measured by a 5 ms timer:
// the longest time the event loop went without running it, from the user's
// action until what the user asked for is all there.
//
//   bench_waits WORK_DIR [CASE...]
//
// CASE is one of press-while-splitting, long-lines, invert-find-all,
// buttons, reopen (all of them when none is named). The files they need are made in
// WORK_DIR the first time (about 4 GB) and used again afterwards:
//
//   press-while-splitting  a 3 GiB log cut into 64 MiB blocks; block 1 is
//                          pressed as soon as its button is there, while
//                          the split goes on, until the whole block is in;
//   long-lines             a 194 MB JSON file of 27 MB lines in 64 MiB
//                          blocks; block 1 pressed until it is all in;
//   invert-find-all        block 1 of a log of 15 million short lines in
//                          64 MiB blocks pressed until it is all in; then
//                          反向 全部查找 over those lines, none of which
//                          holds the text: from the click until every line
//                          is listed;
//   buttons                a file cut into 32,767 blocks of 1 KB: from Open
//                          until every button is made;
//   reopen                 the 3 GiB log in 512 KiB blocks, on disk, then
//                          another file opened: until its blocks are made.
//
// Each case prints the longest wait, the time until done and a check of
// what the window shows (the text on view against the block file decoded by
// Qt, paragraph for paragraph; the rows listed; the buttons made). With
// WAITS_SLOW_MS=N every event handled in N ms or more, and every wait of
// 2N ms or more, is told on standard error with its time.
#include "bench_window.h"
#include "main_window/block_buttons.h"
#include "main_window/finder.h"
#include "main_window/frm_main.h"
#include "options/block_size.h"
#include "search/hit.h"
#include "tool_windows/find_results.h"
#include "tool_windows/find_window.h"
#include "view/rich_text_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace tolvane;

namespace {

QElapsedTimer &Clock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

// The longest the event loop went without running a 5 ms timer.
class Probe {
public:
    Probe()
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(5);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            const qint64 gap = m_since.restart();
            if (m_slowMs >= 0 && gap >= 2 * m_slowMs)
                std::fprintf(stderr, "gap ending at %lld: %lld ms\n",
                             static_cast<long long>(Clock().elapsed()),
                             static_cast<long long>(gap));
            m_longest = std::max(m_longest, gap);
        });
    }
    void Start()
    {
        m_longest = 0;
        m_since.start();
        m_ticks.start();
    }
    qint64 Stop()
    {
        m_ticks.stop();
        return std::max(m_longest, m_since.elapsed());
    }

private:
    QTimer m_ticks;
    QElapsedTimer m_since;
    int m_slowMs = std::getenv("WAITS_SLOW_MS") ? std::atoi(std::getenv("WAITS_SLOW_MS")) : -1;
    qint64 m_longest = 0;
};

// With WAITS_SLOW_MS set, every event handled in longer than that many
// milliseconds is told on standard error: where a wait went.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_slowMs < 0)
            return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        QElapsedTimer spent;
        spent.start();
        const bool done = QApplication::notify(receiver, event);
        if (spent.elapsed() >= m_slowMs)
            std::fprintf(stderr, "slow event at %lld: %lld ms, type %d, to %s %s\n",
                         static_cast<long long>(Clock().elapsed()),
                         static_cast<long long>(spent.elapsed()), static_cast<int>(type),
                         receiver->metaObject()->className(), qPrintable(receiver->objectName()));
        return done;
    }

private:
    int m_slowMs = std::getenv("WAITS_SLOW_MS") ? std::atoi(std::getenv("WAITS_SLOW_MS")) : -1;
};

// Writes `path` from `piece(i)` for i = 0, 1, ... until `size` bytes, unless it is there already.
void Make(const QString &path, qint64 size, const std::function<QByteArray(qint64)> &piece)
{
    if (QFileInfo(path).size() == size)
        return;
    std::fprintf(stderr, "making %s ...\n", qPrintable(path));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::exit(1);
    qint64 written = 0;
    for (qint64 i = 0; written < size; ++i) {
        QByteArray bytes = piece(i);
        bytes.truncate(static_cast<qsizetype>(std::min<qint64>(bytes.size(), size - written)));
        if (file.write(bytes) != bytes.size())
            std::exit(1);
        written += bytes.size();
    }
}

// About 1 MiB of log lines, numbered from `first`.
QByteArray LogLines(qint64 first)
{
    QByteArray text;
    for (qint64 i = first; text.size() < (1 << 20); ++i)
        text += "2026-12-14 21:30:" + QByteArray::number(i % 60) + " INFO request " +
                QByteArray::number(i) + " served in 12 ms, 用户登录成功\n";
    return text;
}

// One line of JSON objects, `size` bytes with its line end.
QByteArray JsonLine(qint64 line, qsizetype size)
{
    QByteArray text = "[";
    for (qint64 i = 0; text.size() < size - 80; ++i)
        text += "{\"id\":" + QByteArray::number(line * 1000000 + i) + ",\"name\":\"用户" +
                QByteArray::number(i % 97) + "\",\"ok\":true},";
    text.chop(1);
    text += "]";
    text += QByteArray(size - 1 - text.size(), ' ');
    text += '\n';
    return text;
}

QByteArray BlockFile(const frmMain &window, int block)
{
    QFile file(window.document().BlockPath(block));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The paragraphs the view shows a text in: a line over 4096 characters in
// pieces of 4096 (UTF-16 units, no surrogates in these files).
qint64 ParagraphsOf(const QString &text)
{
    qint64 paragraphs = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        const qsizetype length = (end < 0 ? text.size() : end) - start;
        paragraphs += std::max<qsizetype>(1, (length + 4095) / 4096);
        if (end < 0)
            return paragraphs;
        start = end + 1;
    }
}

// The whole block on view, as Qt decodes the block file.
const char *SameAsBlock(const frmMain &window, const RichTextBox &view, int block)
{
    const QString expected = QString::fromUtf8(BlockFile(window, block));
    if (view.Text() != expected)
        return "DIFFERENT TEXT";
    if (view.document()->blockCount() != ParagraphsOf(expected))
        return "DIFFERENT PARAGRAPHS";
    return "same text and paragraphs as the block file";
}

void Open(frmMain &window, const QString &file, int kb)
{
    FileSizeKB = kb; // as the options dialog sets it
    window.setDialog(std::make_unique<OneAnswer>(file));
    window.cmdOpenFile_Click();
}

// Opens `file` from the event loop, as a click does, and runs the loop until
// `done` holds as well.
void OpenAndRun(frmMain &window, const QString &file, int kb, const std::function<bool()> &done)
{
    bool opened = false;
    QTimer::singleShot(0, &window, [&] {
        Open(window, file, kb);
        opened = true;
    });
    RunUntil([&] { return opened && done(); });
}

// Presses `block` from the event loop as soon as its button is there, and
// waits until the whole block is on view.
void PressAndLoad(frmMain &window, Probe &probe, int block, const char *what)
{
    auto *view = window.findChild<RichTextBox *>(QStringLiteral("txtBox"));
    const QString name = QStringLiteral("cmdLoadFile%1").arg(block);
    RunUntil([&] { return window.findChild<QPushButton *>(name) != nullptr; });
    bool pressed = false;
    qint64 pressMs = 0;
    QElapsedTimer since;
    probe.Start();
    since.start();
    QTimer::singleShot(0, &window, [&] {
        QElapsedTimer press;
        press.start();
        window.findChild<QPushButton *>(name)->click();
        view->viewport()->repaint();
        pressMs = press.elapsed();
        pressed = true;
    });
    RunUntil([&] { return pressed && !view->loading(); });
    const qint64 longest = probe.Stop();
    const bool stillSplitting = window.splitting();
    std::printf(
        "%s: longest wait %lld ms, press until painted %lld ms, all in after %.2f s%s; %s\n", what,
        static_cast<long long>(longest), static_cast<long long>(pressMs),
        static_cast<double>(since.elapsed()) / 1000, stillSplitting ? ", split still running" : "",
        SameAsBlock(window, *view, block));
    std::fflush(stdout);
    RunUntil([&] { return !window.splitting(); });
}

void PressWhileSplitting(frmMain &window, Probe &probe, const QString &dir)
{
    const QString file = dir + QStringLiteral("three-gib.log");
    Make(file, qint64{3} << 30, [](qint64 i) { return LogLines(i * 20000); });
    Open(window, file, 65536);
    PressAndLoad(window, probe, 1, "press a 64 MiB block while a 3 GiB log is split");
}

void LongLines(frmMain &window, Probe &probe, const QString &dir)
{
    const QString file = dir + QStringLiteral("long-lines.json");
    constexpr qsizetype Line = 27 * 1000 * 1000;
    Make(file, qint64{194} * 1000 * 1000, [](qint64 i) { return JsonLine(i, Line); });
    Open(window, file, 65536);
    RunUntil([&] { return !window.splitting(); });
    PressAndLoad(window, probe, 1, "press a 64 MiB block of a 194 MB JSON file in 27 MB lines");
}

void InvertFindAll(frmMain &window, Probe &probe, const QString &dir)
{
    const QString file = dir + QStringLiteral("fifteen-million-lines.log");
    constexpr qint64 Lines = 15000000;
    // "line 00000001\n": 14 bytes a line.
    Make(file, Lines * 14, [](qint64 i) {
        QByteArray text;
        for (qint64 n = i * 100000 + 1; n <= (i + 1) * 100000; ++n)
            text += "line " + QByteArray::number(n).rightJustified(8, '0') + '\n';
        return text;
    });
    Open(window, file, 65536);
    RunUntil([&] { return !window.splitting(); });
    // The user reads block 1, and its lines are marked.
    PressAndLoad(window, probe, 1, "press a 64 MiB block of 14-byte lines");
    window.finder().ShowFind();
    FindWindow *find = window.finder().findWindow();
    find->findChild<QLineEdit *>(QStringLiteral("txtFind"))->setText(QStringLiteral("ERROR"));
    find->findChild<QCheckBox *>(QStringLiteral("chkInvert"))->setChecked(true);
    QApplication::processEvents();
    QElapsedTimer since;
    probe.Start();
    since.start();
    bool clicked = false;
    QTimer::singleShot(0, &window, [&] {
        find->findChild<QPushButton *>(QStringLiteral("cmdFindAll"))->click();
        clicked = true;
    });
    RunUntil([&] { return clicked && !window.finder().searching(); });
    const qint64 longest = probe.Stop();
    const HitList &hits = window.finder().findResults()->hits();
    const Hit first = hits.at(0);
    const Hit last = hits.at(hits.rowCount() - 1);
    const bool right = hits.rowCount() == Lines && first.fileLine == 1 &&
                       first.text == QStringLiteral("line 00000001") && last.fileLine == Lines &&
                       last.text == QStringLiteral("line 15000000");
    std::printf("反向 全部查找 listing 15,000,000 lines: longest wait %lld ms, all listed after "
                "%.2f s; %d rows, first and last %s\n",
                static_cast<long long>(longest), static_cast<double>(since.elapsed()) / 1000,
                hits.rowCount(), right ? "right" : "WRONG");
    std::fflush(stdout);
    window.finder().Close();
}

void Buttons(frmMain &window, Probe &probe, const QString &dir)
{
    const QString file = dir + QStringLiteral("thirty-two-thousand-blocks.log");
    constexpr int Blocks = 32767;
    Make(file, qint64{Blocks} * 1024, [](qint64 i) { return LogLines(i * 20000); });
    auto *strip = window.findChild<BlockButtons *>(QStringLiteral("blockStrip"));
    QElapsedTimer since;
    probe.Start();
    since.start();
    OpenAndRun(window, file, 1, [&] { return !window.splitting() && strip->pending() == 0; });
    const qint64 longest = probe.Stop();
    const bool right = strip->count() - 1 == Blocks && window.blockIndex().Count() == Blocks &&
                       window.findChild<QPushButton *>(QStringLiteral("cmdLoadFile32767"));
    std::printf("open a file of 32,767 blocks until every button is made: longest wait %lld ms, "
                "done after %.2f s; %d buttons %s\n",
                static_cast<long long>(longest), static_cast<double>(since.elapsed()) / 1000,
                strip->count() - 1, right ? "right" : "WRONG");
    // Another file opened: the buttons go.
    probe.Start();
    since.start();
    OpenAndRun(window, dir + QStringLiteral("long-lines.json"), 65536,
               [&] { return !window.splitting(); });
    std::printf("then another file opened, its 32,767 buttons removed: longest wait %lld ms\n",
                static_cast<long long>(probe.Stop()));
    std::fflush(stdout);
}

// A 3 GiB log in 512 KiB blocks, read for a while (its 6,144 blocks are on
// the disk by then), and then another file opened.
void Reopen(frmMain &window, Probe &probe, const QString &dir)
{
    const QString file = dir + QStringLiteral("three-gib.log");
    Make(file, qint64{3} << 30, [](qint64 i) { return LogLines(i * 20000); });
    auto *strip = window.findChild<BlockButtons *>(QStringLiteral("blockStrip"));
    Open(window, file, 512);
    RunUntil([&] { return !window.splitting() && strip->pending() == 0; });
    ::sync();
    const QString other = dir + QStringLiteral("other.log");
    Make(other, qint64{8} << 20, [](qint64 i) { return LogLines(i * 20000); });
    QElapsedTimer since;
    probe.Start();
    since.start();
    OpenAndRun(window, other, 512, [&] { return !window.splitting() && strip->pending() == 0; });
    const qint64 longest = probe.Stop();
    const double shown = static_cast<double>(since.elapsed()) / 1000;
    const QString folder = dir + QStringLiteral("blocks/FILEDATA");
    const auto left = [&] {
        return QDir(folder).entryList({QStringLiteral("three-gib.log*")}, QDir::Files).size();
    };
    RunUntil([&] { return left() == 0 || since.elapsed() > 60000; });
    std::printf("open another file after 6,144 blocks of 512 KiB on disk: longest wait %lld ms, "
                "its 16 blocks made after %.2f s, the old blocks gone after %.2f s%s\n",
                static_cast<long long>(longest), shown, static_cast<double>(since.elapsed()) / 1000,
                left() == 0 ? "" : " (NOT GONE)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s WORK_DIR [press-while-splitting|long-lines|invert-find-all|"
                     "buttons|reopen]...\n",
                     argv[0]);
        return 2;
    }
    const QString dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    QStringList cases;
    for (int i = 2; i < argc; ++i)
        cases << QString::fromLocal8Bit(argv[i]);
    if (cases.isEmpty())
        cases = {QStringLiteral("press-while-splitting"), QStringLiteral("long-lines"),
                 QStringLiteral("invert-find-all"), QStringLiteral("buttons"),
                 QStringLiteral("reopen")};
    QDir().mkpath(dir + QStringLiteral("blocks"));
    frmMain window(SplitEnvironment{dir + QStringLiteral("blocks/"),
                                    [](const QString &) { return std::int64_t{1} << 50; }});
    window.setMessageBoxes(std::make_unique<WarningsToStderr>());
    window.show();
    QApplication::processEvents();
    Probe probe;
    for (const QString &name : cases) {
        if (name == QStringLiteral("press-while-splitting"))
            PressWhileSplitting(window, probe, dir);
        else if (name == QStringLiteral("long-lines"))
            LongLines(window, probe, dir);
        else if (name == QStringLiteral("invert-find-all"))
            InvertFindAll(window, probe, dir);
        else if (name == QStringLiteral("buttons"))
            Buttons(window, probe, dir);
        else if (name == QStringLiteral("reopen"))
            Reopen(window, probe, dir);
        else
            std::fprintf(stderr, "no case %s\n", qPrintable(name));
    }
    window.close();
    return 0;
}
