// SPDX-License-Identifier: GPL-3.0-or-later
// Splits FILE into blocks of BLOCK_KB under TEMP_DIR, then finds PATTERN in
// all of them, all hits counted, as the find window's 全部查找 does:
//   bench_find FILE BLOCK_KB TEMP_DIR PATTERN fixed|regex [RUNS]
// Prints the best time of RUNS searches, the counts, and the time to the first
// hit listed.
#include "block_store/split_file.h"
#include "hosted/text_encoding.h"
#include "search/search_job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>

using namespace tolvane;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: bench_find FILE BLOCK_KB TEMP_DIR PATTERN fixed|regex [RUNS]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int blockKB = std::atoi(argv[2]);
    QString tempDir = QString::fromLocal8Bit(argv[3]);
    if (!tempDir.endsWith(QLatin1Char('/')))
        tempDir += QLatin1Char('/');
    const QString pattern = QString::fromUtf8(argv[4]);
    const bool regex = std::strcmp(argv[5], "regex") == 0;
    const int runs = argc > 6 ? std::atoi(argv[6]) : 3;

    const QByteArray encoding = DetectFileEncoding(file);
    std::vector<BlockEntry> blocks;
    SplitObserver observer;
    observer.blockReady = [&](const BlockEntry &b) { blocks.push_back(b); };
    const SplitOutcome split =
        SplitFile(file, blockKB, SystemSplitEnvironment(), LineUnitOf(encoding), observer);
    if (!split.ok()) {
        std::fprintf(stderr, "split failed: %s\n", qPrintable(split.error.reason));
        return 1;
    }
    (void)tempDir;
    const Result<Matcher> matcher = Matcher::Create(pattern, {true, regex});
    if (!matcher.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(matcher.error().reason));
        return 1;
    }
    double best = 1e9, firstHit = 0;
    SearchSummary summary;
    for (int run = 0; run < runs; ++run) {
        SearchJob job({}, matcher.value(),
                      SearchSource{SystemSplitEnvironment().tempDir, file, encoding, false, {}},
                      blocks, true);
        QEventLoop loop;
        QElapsedTimer clock;
        double first = -1;
        QObject::connect(&job, &SearchJob::progressed, [&](const SearchBatch &batch) {
            if (first < 0 && !batch.hits.empty())
                first = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        });
        QObject::connect(&job, &SearchJob::finished, [&](const SearchSummary &s) {
            summary = s;
            loop.quit();
        });
        clock.start();
        job.Start();
        loop.exec();
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (seconds < best) {
            best = seconds;
            firstHit = first;
        }
    }
    std::printf("seconds=%.4f hits=%lld lines=%lld first_hit=%.4f blocks=%zu\n", best,
                static_cast<long long>(summary.hitCount),
                static_cast<long long>(summary.linesWithHits), firstHit, blocks.size());
    return 0;
}
