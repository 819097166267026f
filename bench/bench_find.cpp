// SPDX-License-Identifier: GPL-3.0-or-later
// Splits FILE into blocks of BLOCK_KB (in $TMPDIR), then finds each PATTERN
// in all of them, every hit counted, as 全部查找 does:
//   bench_find FILE BLOCK_KB RUNS KIND PATTERN [KIND PATTERN ...]
// KIND: fixed, regex, or either with -i after it (fixed-i, regex-i): without regard to case.
// For each pattern: the best of RUNS searches in seconds, the counts, the
// time until the first hits were told, and resident memory during the search
// above what it was before (KiB).
#include "block_store/split_file.h"
#include "search/search_job.h"
#include "text/text_encoding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <cstdio>
#include <cstring>

using namespace tolvane;

namespace {

long StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLong();
    return -1;
}

void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 6 || (argc - 4) % 2 != 0) {
        std::fprintf(stderr, "usage: bench_find FILE BLOCK_KB RUNS fixed|regex[-i] PATTERN ...\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int blockKB = std::atoi(argv[2]);
    const int runs = std::max(1, std::atoi(argv[3]));

    const QByteArray encoding = DetectFileEncoding(file);
    std::vector<BlockEntry> blocks;
    SplitObserver observer;
    observer.blockReady = [&](const BlockEntry &b) { blocks.push_back(b); };
    const SplitEnvironment env = SystemSplitEnvironment();
    const SplitOutcome split = SplitFile(file, blockKB, env, LineUnitOf(encoding), observer);
    if (!split.ok()) {
        std::fprintf(stderr, "split failed: %s\n", qPrintable(split.error.reason));
        return 1;
    }
    for (int arg = 4; arg + 1 < argc; arg += 2) {
        const bool regex = std::strncmp(argv[arg], "regex", 5) == 0;
        const bool caseless = std::strstr(argv[arg], "-i") != nullptr;
        const QString pattern = QString::fromUtf8(argv[arg + 1]);
        const Result<Matcher> matcher = Matcher::Create(pattern, {!caseless, regex});
        if (!matcher.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(matcher.error().reason));
            return 1;
        }
        double best = 1e9, firstHit = -1;
        long memory = 0;
        SearchSummary summary;
        for (int run = 0; run < runs; ++run) {
            SearchJob job({}, matcher.value(),
                          SearchSource{env.tempDir, file, encoding, false, {}, {}}, blocks, true);
            QEventLoop loop;
            QElapsedTimer clock;
            double first = -1;
            QObject::connect(&job, &SearchJob::progressed, [&](const SearchBatch &batch) {
                if (first < 0 && !batch.rows.empty())
                    first = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            });
            QObject::connect(&job, &SearchJob::finished, [&](const SearchSummary &s) {
                summary = s;
                loop.quit();
            });
            ResetPeak();
            const long idle = StatusKiB("VmRSS:");
            clock.start();
            job.Start();
            loop.exec();
            const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            memory = std::max(memory, StatusKiB("VmHWM:") - idle);
            if (seconds < best) {
                best = seconds;
                firstHit = first;
            }
        }
        std::printf("pattern=%s seconds=%.4f hits=%lld lines=%lld first_hit=%.4f memory_kb=%ld\n",
                    argv[arg + 1], best, static_cast<long long>(summary.hitCount),
                    static_cast<long long>(summary.linesWithHits), firstHit, memory);
        std::fflush(stdout);
    }
    return 0;
}
