// SPDX-License-Identifier: GPL-3.0-or-later
// Splits one file into blocks with SplitFile, line ends counted, and prints the time it took and
// the memory the process held before and at its peak.
//
//   bench_split SOURCE BLOCK_KB TEMP_DIR
#include "block_store/split_file.h"

#include <QString>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tolvane;

namespace {

long CurrentRssKB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE BLOCK_KB TEMP_DIR\n", argv[0]);
        return 2;
    }
    QString tempDir = QString::fromLocal8Bit(argv[3]);
    if (!tempDir.endsWith(QLatin1Char('/')))
        tempDir += QLatin1Char('/');
    const SplitEnvironment env{tempDir, GetFreeSpace};
    const long idle = CurrentRssKB();
    const auto start = std::chrono::steady_clock::now();
    const SplitOutcome result =
        SplitFile(QString::fromLocal8Bit(argv[1]), std::atoi(argv[2]), env, LineUnit::Byte);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (!result.ok()) {
        std::fprintf(stderr, "split failed (%d): %s\n", static_cast<int>(result.failure),
                     result.error.reason.toLocal8Bit().constData());
        return 1;
    }
    std::printf("seconds=%.3f blocks=%lld idle_kb=%ld peak_kb=%ld\n", seconds,
                static_cast<long long>(result.blocks), idle, usage.ru_maxrss);
    return 0;
}
