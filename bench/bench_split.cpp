// SPDX-License-Identifier: GPL-3.0-or-later
// Splits one file into blocks with SplitFile (a compressed one: unpacks it into blocks with
// UnpackFile), line ends counted, and prints the time it took, the time until block 1 was
// ready, and the memory the process held before and at its peak.
//
//   bench_split SOURCE BLOCK_KB TEMP_DIR [ENCODING]
//
// ENCODING (UTF-16LE, UTF-16BE; any other counts '\n' bytes) sets how line ends are counted.
#include "block_store/split_file.h"
#include "block_store/unpack_file.h"
#include "text/file_io.h"
#include "unpack/packing.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using namespace tolvane;

namespace {

// Resident memory as the kernel counts it page by page (smaps_rollup walks the
// page tables), not the running totals of /proc/self/status or getrusage,
// which the kernel keeps per processor and settles only now and then: those
// are off by up to a few hundred KiB on their own.
long ResidentKB()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string key;
    while (rollup >> key) {
        if (key == "Rss:") {
            long kb = 0;
            rollup >> kb;
            return kb;
        }
        rollup.ignore(1 << 20, '\n');
    }
    return 0;
}

// Reads the resident memory every ten milliseconds on a thread of its own,
// which is running (and so counted in) before the idle figure is taken.
class PeakSampler {
public:
    PeakSampler()
        : m_thread([this] {
              while (!m_stop) {
                  const long kb = ResidentKB();
                  long seen = m_peak.load();
                  while (kb > seen && !m_peak.compare_exchange_weak(seen, kb)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~PeakSampler() { Stop(); }
    void Reset() { m_peak = 0; }
    long Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peak;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peak{0};
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s SOURCE BLOCK_KB TEMP_DIR [ENCODING]\n", argv[0]);
        return 2;
    }
    const LineUnit unit = argc == 5 ? LineUnitOf(argv[4]) : LineUnit::Byte;
    QString tempDir = QString::fromLocal8Bit(argv[3]);
    if (!tempDir.endsWith(QLatin1Char('/')))
        tempDir += QLatin1Char('/');
    const SplitEnvironment env{tempDir, GetFreeSpace};
    PeakSampler sampler;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long idle = ResidentKB();
    sampler.Reset();
    const QString source = QString::fromLocal8Bit(argv[1]);
    const Result<QByteArray> head = ReadFileStart(source, 512);
    const Packing packing = head.ok() ? PackingOf(head.value()) : Packing::None;
    const auto start = std::chrono::steady_clock::now();
    std::atomic<double> firstBlock{-1};
    SplitObserver observer;
    observer.blockReady = [&](const BlockEntry &entry) {
        if (entry.number == 1)
            firstBlock =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const SplitOutcome result =
        IsCompressed(packing) ? UnpackFile(source, packing, std::atoi(argv[2]), env, unit, observer)
                              : SplitFile(source, std::atoi(argv[2]), env, unit, observer);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = sampler.Stop();
    if (!result.ok()) {
        std::fprintf(stderr, "split failed (%d): %s\n", static_cast<int>(result.failure),
                     result.error.reason.toLocal8Bit().constData());
        return 1;
    }
    std::printf("seconds=%.3f first_block_ms=%.1f blocks=%lld bytes=%lld idle_kb=%ld peak_kb=%ld\n",
                seconds, firstBlock * 1000, static_cast<long long>(result.blocks),
                static_cast<long long>(result.length), idle, peak);
    return 0;
}
