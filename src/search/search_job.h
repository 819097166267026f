// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/background_job.h"
#include "search/block_search.h"
#include "search/hit_rows.h"
#include "search/matcher.h"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tolvane {

struct SearchRequest {
    enum Kind { All, Next, Previous };
    Kind kind = All;
    // Next: the first place a hit may start; Previous: hits start before it.
    // All: where the search begins, at the start of a line (a list that goes
    // on with a growing file searches from its last line on).
    TextPosition from;
    // All: rows listed at most (all are counted): as many as a list can hold.
    std::int64_t listLimit = std::numeric_limits<int>::max();
};

// What a search has found so far, told in batches while it runs.
struct SearchBatch {
    std::vector<BlockRows> rows;              // listed, in order
    std::vector<std::int64_t> blocksWithHits; // new ones, in order
    std::int64_t blocksSearched = 0;
    std::int64_t hitCount = 0;
    std::int64_t linesWithHits = 0;
};

// What a search counted and listed on one line of the file (from 1; 0: none).
struct LineTally {
    std::int64_t line = 0;
    std::int64_t hits = 0;
    std::int64_t listed = 0;
};

struct SearchSummary {
    std::int64_t hitCount = 0;
    std::int64_t linesWithHits = 0;
    std::int64_t listed = 0;
    // All: the last line with a hit (inverted: the last line without one),
    // and the last block searched, as long as it was then: what a search
    // that goes on from there counts again.
    LineTally lastLine;
    std::optional<BlockEntry> lastBlock;
    bool stopped = false;         // asked to stop before the end
    std::optional<Error> failure; // why the search could not go on; none: it did
    std::optional<Hit> found;     // Next, Previous
};

// Finds in the whole opened file in the background (on more threads of its
// own for a list of every hit). A file still being split is searched as far
// as it is written, then on as the split goes on.
class SearchJob : public BackgroundJob {
    Q_OBJECT
public:
    // `blocks`: written so far; `allWritten`: the split is over (always so
    // for a text shown whole, given as one block numbered 0).
    SearchJob(SearchRequest request, Matcher matcher, SearchSource source,
              std::vector<BlockEntry> blocks, bool allWritten, QObject *parent = nullptr);
    ~SearchJob() override;

    void AddBlocks(const std::vector<BlockEntry> &blocks);
    void BlocksEnded();

    static constexpr int Workers = 2;

signals:
    void progressed(const SearchBatch &batch);
    void blockFailed(qint64 block, const tolvane::Error &error);
    void wrapped();
    // A step waits for block `block`, which the split has not written yet.
    void waiting(qint64 block);
    void finished(const SearchSummary &summary);

private:
    struct BlockResult {
        std::vector<std::uint64_t> listed;
        std::int64_t hits = 0;
        std::int64_t linesWithHits = 0;
        std::int64_t firstLine = -1;
        std::int64_t lastLine = -1;
        std::int64_t lastLineHits = 0;   // on `lastLine`
        std::int64_t lastLineListed = 0; // of them
        std::optional<Error> error;
        bool tooComplex = false;
        // Inverted: the last line without a hit runs on past what was read
        // (it is left out of `listed`, for the blocks after it to decide);
        // the line the block begins inside has a hit here; it goes on past it.
        std::optional<std::uint64_t> openRow;
        std::int64_t openLine = 0;
        bool firstLineHit = false;
        bool firstLineGoesOn = false;
    };

    void Run() override;
    void WakeToStop() override;
    void RunAll(SearchSummary &summary);
    void RunStep(SearchSummary &summary);
    // `expected`: rows the block before had, room made for as many.
    BlockResult SearchBlock(BlockScanner &scanner, const BlockEntry &entry, std::int64_t listCap,
                            std::size_t expected);
    std::optional<BlockEntry> Lookup(std::int64_t number);
    // Inverted: whether the line that runs on from block `block` past what
    // it read has a hit in the blocks after it.
    bool RestOfLineHasHit(std::int64_t block);
    std::int64_t FirstNumber() const { return m_source.whole ? 0 : 1; }
    void Post(SearchBatch batch);
    void Flush();
    void TellFailed(std::int64_t block, const Error &error);

    const SearchRequest m_request;
    const Matcher m_matcher;
    const SearchSource m_source;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<BlockEntry> m_blocks;
    bool m_allWritten = false;

    // All: blocks searched by the workers, waiting to be told in order.
    std::map<std::int64_t, BlockResult> m_results;
    std::int64_t m_nextToSearch = 0;
    std::int64_t m_nextToTell = 0;
    std::atomic<std::int64_t> m_listed{0};
    std::atomic<bool> m_over{false}; // the search ended on its own: the workers stop
    std::int64_t m_toldWaiting = -1; // the block a step was told to wait for

    std::mutex m_postMutex;
    SearchBatch m_pending;
    bool m_flushPosted = false;
};

} // namespace tolvane
