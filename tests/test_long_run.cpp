// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fstream>
#include <string>

using namespace tolvane;

namespace {

// Counts this process's open descriptors as the entries of /proc/self/fd on Linux. Each count is
// taken the same way, so the descriptor the listing itself holds shows up in both counts being
// compared.
qsizetype OpenDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

// Returns the resident set size in kB from the "VmRSS:" line of /proc/self/status. It returns 0
// when that line is missing or its number does not parse, because a failed `>> value` also ends
// the loop.
long ResidentKB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value)
            return value;
        // Drops the rest of a line whose key did not match, up to 1 MiB of it, so the next `>>`
        // reads the next line's key and not a value.
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set under either sanitizer, and the resident-memory checks below are skipped when it is set.
constexpr bool UnderAddressSanitizer = true; // its quarantine (or shadow) holds memory
#else
constexpr bool UnderAddressSanitizer = false;
#endif

} // namespace

// One window reopens one five-block file 1000 times, shows two blocks and saves each round.
// Descriptors must come back to their count at round 100 and memory may grow by less than 4096 kB.
// Afterwards only the source and the saved copy are left in the test folder.
TEST_F(MainWindowTest, AThousandRoundsLeaveNoDescriptorsMemoryOrFilesBehind)
{
    makeWindow(1);
    window->show();
    const QString file = makeTextFile(QStringLiteral("round.log"), 5000); // 5 blocks
    const QString saved = path(QStringLiteral("saved.txt"));
    qsizetype descriptors = 0;
    long resident = 0;
    for (int round = 0; round < 1000; ++round) {
        // A baseline taken at round 0 would count the first round's one-time allocations and
        // descriptors as growth.
        if (round == 100) { // after everything has been made once
            descriptors = OpenDescriptors();
            resident = ResidentKB();
        }
        open(file);
        ASSERT_TRUE(blockButton(5)) << round;
        // The two blocks always differ: round 7 shows block 3, then block 5, and the save writes
        // block 5.
        blockButton(1 + round % 5)->click();
        blockButton(1 + (round + 2) % 5)->click();
        answers.push_back(saved);
        find<QPushButton>(QStringLiteral("cmdSaveFile"))->click();
        // Each save must give exactly one message, and not a warning. Clearing `shown` and
        // `requests` lets the next round's check start from empty.
        ASSERT_EQ(shown.size(), 1u) << round;
        ASSERT_FALSE(shown[0].warning) << shown[0].text.toStdString();
        shown.clear();
        requests.clear();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    if (!UnderAddressSanitizer) {
        // 4096 kB is 4 MiB of growth allowed over 900 rounds.
        EXPECT_LT(ResidentKB() - resident, 4096) << "resident memory grew";
    }
    // The last round showed block 1 + (999 + 2) % 5 = 2 when it saved.
    EXPECT_EQ(ReadFile(saved), ReadFile(folder() + QStringLiteral("/round.log2")));

    window->close();
    // Closing the window must remove the block folder.
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_EQ(QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("round.log"), QStringLiteral("saved.txt")}));
}

// Fifty clicks each open the 64 MiB file again while earlier splits may still run. Once the window
// closes, no split may run, and the counts of threads and descriptors, and memory, must be back to
// their values from before the loop.
TEST_F(MainWindowTest, FiftyOpensWhileSplitsRunLeaveNoThreadsDescriptorsOrBlocksBehind)
{
    makeWindow(4);
    window->show();
    const QString big = path(QStringLiteral("big.bin"));
    // `64 << 20` is 67,108,864 bytes.
    MakeSparseFile(big, std::int64_t{64} << 20);
    // Counts threads: /proc/self/task holds one directory per thread.
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    };
    // Settle what Qt starts once (its threads and descriptors) before counting.
    // libmagic's database too, loaded at the first file that is not plain text.
    open(big);
    open(makeTextFile(QStringLiteral("small.log"), 10 * 1024));
    const qsizetype descriptors = OpenDescriptors();
    const qsizetype threadsBefore = threads();
    const long resident = ResidentKB();
    for (int round = 0; round < 50; ++round) {
        answers.push_back(big);
        find<QPushButton>(QStringLiteral("cmdOpenFile"))->click();
        QCoreApplication::processEvents();
    }
    // A split is still running when the loop ends, so the close below has to stop it.
    EXPECT_TRUE(window->splitting());
    window->close();
    EXPECT_FALSE(window->splitting());
    // Any split thread the close did not end would raise this count.
    EXPECT_EQ(threads(), threadsBefore);
    EXPECT_LE(OpenDescriptors(), descriptors); // the window's record of its blocks is closed too
    if (!UnderAddressSanitizer) {
        EXPECT_LT(ResidentKB() - resident, 4096) << "resident memory grew";
    }
    EXPECT_FALSE(QFileInfo::exists(folder()));
}
