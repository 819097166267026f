// SPDX-License-Identifier: GPL-3.0-or-later
// Run under `fiu-run -x` (libfiu's POSIX preload): a read of the source that
// fails in the middle of a split, injected at the system-call boundary.
#include "block_store/block_names.h"
#include "block_store/split_file.h"
#include "test_support.h"

#include <QFileInfo>

#include <fiu-control.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

using namespace tolvane;

namespace {

// The first four reads of the file (two blocks of two halves) work, every later one fails.
std::atomic<int> g_reads{0};
int FailAfterFourReads(const char *, int *, void **, unsigned int *)
{
    return ++g_reads > 4;
}

} // namespace

TEST(ReadError, AReadThatFailsPartWayIsAFailureWithItsReasonAndKeepsTheWholeBlocks)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString dir = temp.path() + QLatin1Char('/');
    const QString source = dir + QStringLiteral("big.log");
    WriteFile(source, Pattern(64 * 1024 * 32));
    SplitObserver observer;
    int reported = 0;
    observer.blockReady = [&](const BlockEntry &block) {
        reported = static_cast<int>(block.number);
    };
    ASSERT_EQ(fiu_enable_external("posix/io/rw/pread", 1,
                                  reinterpret_cast<void *>(std::intptr_t{EIO}), 0,
                                  FailAfterFourReads),
              0);
    const SplitOutcome result = SplitFile(
        source, 32, SplitEnvironment{dir, [](const QString &) { return std::int64_t{1} << 40; }},
        LineUnit::Byte, observer);
    fiu_disable("posix/io/rw/pread");

    ASSERT_GT(g_reads, 4) << "no read was made to fail: run this test under fiu-run -x";
    EXPECT_EQ(result.failure, SplitFailure::Reading);
    EXPECT_EQ(result.error.code, EIO);
    // Which block meets the first failed read depends on how the two copiers
    // interleave; every block before it is whole and kept.
    EXPECT_LT(result.blocks, 64);
    EXPECT_EQ(result.blocks, reported);
    EXPECT_EQ(result.failedBlock, result.blocks + 1);
    for (int i = 1; i <= result.blocks; ++i)
        EXPECT_EQ(ReadFile(BlockPath(dir, source, i)),
                  Pattern(64 * 1024 * 32).mid((i - 1) * 32768, 32768))
            << i;
}
