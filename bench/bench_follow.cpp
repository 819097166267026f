// SPDX-License-Identifier: GPL-3.0-or-later
// Times following a growing file in a real main window (the offscreen
// platform unless QT_QPA_PLATFORM says otherwise), its last block on view at
// its end, as a user watching a log has it.
//
//   bench_follow latency FILE COUNT   COUNT lines appended by another process,
//                                     each timed until it is in the view
//   bench_follow tail FILE COUNT      the same lines through `tail -F -n0 FILE`
//   bench_follow idle FILE SECONDS    processor time while nothing is written
//   bench_follow flood FILE MIB [warm] a writer appends MIB MiB at full speed
//   bench_follow core FILE MIB [warm]  the same, the follower alone (no window)
//   bench_follow buttons FILE COUNT   the memory of COUNT more block buttons alone
//   bench_follow write FILE COUNT MS  (the writer) COUNT lines, one every MS ms
//
// `warm`: the pages both the writer and the follower fill are used and
// freed first (see Warm below). CATCHUP=1 in the environment: in `core`, the
// writer is done before the follower starts, which times the follower alone.
//
// The lines carry the time they were written (CLOCK_MONOTONIC, the same in
// every process), so each is timed from its own write.
#include "bench_window.h"
#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "block_store/follow_file.h"
#include "block_store/split_file.h"
#include "document/document.h"
#include "main_window/block_buttons.h"
#include "main_window/follow_view.h"
#include "main_window/frm_main.h"
#include "options/block_size.h"
#include "platform/common_dialog.h"
#include "platform/message_boxes.h"
#include "view/rich_text_box.h"
#include "warm_pages.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using namespace tolvane;

namespace {

std::int64_t NowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The stamp a line begins with ("stamp=<ns> ..."); 0 when it has none.
std::int64_t StampOf(const QByteArray &line)
{
    if (!line.startsWith("stamp="))
        return 0;
    return line.mid(6, line.indexOf(' ') - 6).toLongLong();
}

long KiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')[0]
                .toLong();
    return 0;
}

// Resets VmHWM to the resident size now, so that it tells the peak from here on.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void Report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("%s none\n", what);
        return;
    }
    std::printf("%s count=%zu median_ms=%.3f p90_ms=%.3f max_ms=%.3f\n", what, ms.size(),
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
}

pid_t StartWriter(const char *self, const char *file, int count, int everyMs)
{
    const std::string n = std::to_string(count), ms = std::to_string(everyMs);
    const char *argv[] = {self, "write", file, n.c_str(), ms.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        std::exit(1);
    return pid;
}

int Write(const char *file, int count, int everyMs)
{
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return 1;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
        const std::string line = "stamp=" + std::to_string(NowNs()) + " line " + std::to_string(i) +
                                 " 日志 appended by another process\n";
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 1;
    }
    return ::close(fd);
}

// Pages freed a moment before, for the writer and the follower alike.
void Warm(const char *file, int mib)
{
    WarmPages(QString::fromLocal8Bit(file), mib * 5 / 2);
}

// `tail -F -n0 FILE` as the anchor: each line timed until tail has printed it.
int Tail(const char *self, const char *file, int count)
{
    const std::string command = std::string("tail -F -n0 '") + file + "'";
    FILE *tail = ::popen(command.c_str(), "r");
    if (!tail)
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its watch in place
    const pid_t writer = StartWriter(self, file, count, 20);
    std::vector<double> ms;
    char line[512];
    while (static_cast<int>(ms.size()) < count && std::fgets(line, sizeof line, tail)) {
        const std::int64_t stamp = StampOf(QByteArray(line));
        if (stamp > 0)
            ms.push_back(static_cast<double>(NowNs() - stamp) / 1e6);
    }
    ::waitpid(writer, nullptr, 0);
    Report("tail -F", ms);
    std::fflush(stdout);
    std::_Exit(0); // tail goes on until it is killed with the process group
}

// The window, `file` open and split into 512 KiB blocks, its last block on
// view at its end, following.
void OpenAndFollow(frmMain &window, const QString &file)
{
    FileSizeKB = 512;
    window.setMessageBoxes(std::make_unique<WarningsToStderr>());
    window.setDialog(std::make_unique<OneAnswer>(file));
    window.resize(800, 600);
    window.show();
    window.cmdOpenFile_Click();
    while (window.splitting())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
    const int last = static_cast<int>(window.blockIndex().Count());
    if (last > 0)
        window.cmdLoadFile_Click(last);
    auto *view = window.findChild<RichTextBox *>(QStringLiteral("txtBox"));
    view->FinishLoading();
    view->ShowEnd();
    window.follower().Toggle();
    QApplication::processEvents();
}

// Processor time of the process, or of the calling thread.
double CpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the full-speed writer writes, 1 MiB at a time. Made before the
// memory at rest is measured: it is the writer's, not the follower's.
QByteArray FloodChunk()
{
    QByteArray chunk;
    chunk.reserve(1 << 20);
    for (int i = 0; chunk.size() < (1 << 20); ++i)
        chunk += "2026-12-13 21:00:00 INFO request " + QByteArray::number(i) + " 日志 served\n";
    chunk.truncate(1 << 20);
    return chunk;
}

// Appends `mib` MiB of `chunk` at full speed to `file`; the time in seconds.
double Flood(const char *file, int mib, const QByteArray &chunk)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
    for (int i = 0; i < mib; ++i)
        if (::write(fd, chunk.constData(), static_cast<size_t>(chunk.size())) != chunk.size())
            std::exit(1);
    ::close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The follower alone, without a window: `file` split, followed while a
// writer appends `mib` MiB at full speed.
int Core(const char *file, int mib, bool warm)
{
    const QString path = QString::fromLocal8Bit(file);
    const SplitEnvironment env = SystemSplitEnvironment();
    FollowStart start;
    SplitObserver split;
    split.blockReady = [&](const BlockEntry &block) { start.last = block; };
    const SplitOutcome outcome = SplitFile(path, 512, env, LineUnit::Byte, split);
    if (!outcome.ok())
        return 1;
    start.path = path;
    start.source = outcome.source;
    start.blockSizeKB = 512;
    start.length = start.last.offset + start.last.length;
    const std::int64_t target = start.length + (std::int64_t{mib} << 20);
    const QByteArray chunk = FloodChunk();
    if (warm)
        Warm(file, mib);
    ResetPeak();
    const long idle = KiB("VmRSS:");
    const long idleAnon = KiB("RssAnon:");
    long peakAnon = idleAnon;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> taken{start.length};
    FollowObserver observer;
    observer.stop = &stop;
    observer.blocks = [&](const std::vector<BlockEntry> &blocks) {
        taken = blocks.back().offset + blocks.back().length;
    };
    // `catchup`: the writer is done before the follower starts.
    const double early = std::getenv("CATCHUP") ? Flood(file, mib, chunk) : 0;
    std::thread follower([&] { FollowFile(start, env, LineUnit::Byte, observer); });
    const auto begin = std::chrono::steady_clock::now();
    const double writer = early > 0 ? early : Flood(file, mib, chunk);
    for (int i = 0; taken < target; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (i % 5 == 0)
            peakAnon = std::max(peakAnon, KiB("RssAnon:"));
    }
    const double caught =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    stop = true;
    follower.join(); // it looks again within a second
    std::printf("core mib=%d writer_s=%.3f caught_s=%.3f ratio=%.3f idle_kb=%ld peak_kb=%ld "
                "anon_above_idle_kb=%ld\n",
                mib, writer, caught, caught / writer, idle, KiB("VmHWM:"), peakAnon - idleAnon);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bench_follow latency|tail|idle|flood|core|buttons|write FILE N "
                     "[MS|warm]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char *file = argv[2];
    const int n = std::atoi(argv[3]);
    if (mode == "write")
        return Write(file, n, argc > 4 ? std::atoi(argv[4]) : 20);
    if (mode == "tail")
        return Tail(argv[0], file, n);
    const bool warm = argc > 4 && std::string(argv[4]) == "warm";
    if (mode == "core")
        return Core(file, n, warm);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    frmMain window;
    OpenAndFollow(window, QString::fromLocal8Bit(file));
    auto *view = window.findChild<RichTextBox *>(QStringLiteral("txtBox"));
    // Not the application's loop: quitting that closes the window, and its blocks go.
    QEventLoop loop;

    if (mode == "latency") {
        std::vector<double> ms;
        std::int64_t seen = 0;
        QObject::connect(view->document(), &QTextDocument::contentsChanged, [&] {
            const QTextBlock last = view->document()->lastBlock();
            const QTextBlock line = last.text().isEmpty() ? last.previous() : last;
            const std::int64_t stamp = StampOf(line.text().toUtf8());
            if (stamp > seen) {
                seen = stamp;
                ms.push_back(static_cast<double>(NowNs() - stamp) / 1e6);
                if (static_cast<int>(ms.size()) == n)
                    QTimer::singleShot(0, &loop, &QEventLoop::quit);
            }
        });
        const pid_t writer = StartWriter(argv[0], file, n, 20);
        QTimer::singleShot(n * 20 + 10000, &loop, &QEventLoop::quit);
        loop.exec();
        ::waitpid(writer, nullptr, 0);
        QApplication::processEvents();
        Report("tolvane", ms);
        const long long blocks = window.blockIndex().Count();
        const int following = window.document().following() ? 1 : 0;
        std::printf("end_on_view=%d blocks=%lld following=%d\n", view->endOnView() ? 1 : 0, blocks,
                    following);
    } else if (mode == "idle") {
        const double before = CpuSeconds();
        QTimer::singleShot(n * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double used = CpuSeconds() - before;
        std::printf("idle seconds=%d cpu_seconds=%.4f core_percent=%.4f\n", n, used,
                    100.0 * used / n);
    } else if (mode == "buttons") {
        // As the flood makes them: a few at a time, the strip on screen.
        auto *strip = window.findChild<BlockButtons *>(QStringLiteral("blockStrip"));
        window.follower().Toggle(); // not following: nothing else changes
        QApplication::processEvents();
        ResetPeak();
        const long idle = KiB("VmRSS:");
        const long idleAnon = KiB("RssAnon:");
        strip->Grow(strip->count() - 1 + n);
        while (strip->pending() > 0)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::processEvents();
        const long rss = KiB("VmRSS:"), peak = KiB("VmHWM:");
        std::printf("buttons count=%d idle_kb=%ld rss_kb=%ld peak_kb=%ld above_idle_kb=%ld "
                    "anon_above_idle_kb=%ld\n",
                    n, idle, rss, peak, peak - idle, KiB("RssAnon:") - idleAnon);
    } else if (mode == "flood") {
        const QByteArray chunk = FloodChunk();
        if (warm)
            Warm(file, n);
        ResetPeak();
        const long idle = KiB("VmRSS:");
        // The program's own memory (not its code and fonts read in as they
        // are first used), looked at every few milliseconds.
        const long idleAnon = KiB("RssAnon:");
        long peakAnon = idleAnon;
        const std::int64_t bytes = std::int64_t{n} << 20;
        const std::int64_t target = QFileInfo(QString::fromLocal8Bit(file)).size() + bytes;
        // The longest time the window went without running its events.
        double longestGap = 0;
        auto last = std::chrono::steady_clock::now();
        int beats = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            longestGap =
                std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            if (++beats % 4 == 0)
                peakAnon = std::max(peakAnon, KiB("RssAnon:"));
        });
        beat.start(5);
        std::atomic<double> writerSeconds{0};
        std::atomic<double> writerCpu{0};
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::thread writer([&] {
            const int fd = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
            for (std::int64_t done = 0; done < bytes; done += chunk.size())
                if (::write(fd, chunk.constData(), static_cast<size_t>(chunk.size())) !=
                    chunk.size())
                    std::exit(1);
            ::close(fd);
            writerSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            writerCpu = CpuSeconds(RUSAGE_THREAD);
        });
        double caught = 0;
        double cpuCaught = 0; // the whole process's, the writer's included
        // Told as the window hears of the blocks (a timer would wake it as well).
        QObject::connect(&window.document(), &Document::blocksGrew, &loop, [&] {
            if (caught == 0 && window.blockIndex().Bytes() >= target) {
                caught =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                cpuCaught = CpuSeconds() - cpuBefore;
                loop.quit();
            }
        });
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        writer.join();
        // The view, read at its end, has come to the newest block, at its end.
        // (its buttons are made a few at a time after the blocks come)
        const auto onNewest = [&] {
            return window.document().shown() == window.blockIndex().Count() && !view->loading() &&
                   view->endOnView();
        };
        const auto caughtAt = std::chrono::steady_clock::now();
        while (!onNewest() &&
               std::chrono::steady_clock::now() - caughtAt < std::chrono::seconds(10))
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        const double newestAfter =
            onNewest()
                ? std::chrono::duration<double>(std::chrono::steady_clock::now() - caughtAt).count()
                : -1;
        const long peak = KiB("VmHWM:"); // before the check below reads blocks
        beat.stop();
        // Byte-exact, checked after the clock stopped.
        QFile source(QString::fromLocal8Bit(file));
        bool exact = source.open(QIODevice::ReadOnly);
        for (std::int64_t b = 1; exact && b <= window.blockIndex().Count(); ++b) {
            QFile block(
                BlockPath(QDir::tempPath() + QLatin1Char('/'), QString::fromLocal8Bit(file), b));
            exact = block.open(QIODevice::ReadOnly) && block.readAll() == source.read(block.size());
        }
        exact = exact && source.atEnd();
        std::printf(
            "flood mib=%d writer_s=%.3f caught_s=%.3f ratio=%.3f exact=%d longest_gap_ms=%.1f "
            "idle_kb=%ld peak_kb=%ld anon_above_idle_kb=%ld newest_shown_after_s=%.3f "
            "writer_cpu_s=%.3f others_cpu_s=%.3f\n",
            n, writerSeconds.load(), caught, caught / writerSeconds.load(), exact ? 1 : 0,
            longestGap, idle, peak, peakAnon - idleAnon, newestAfter, writerCpu.load(),
            cpuCaught - writerCpu.load());
    }
    window.EndNow();
    return 0;
}
