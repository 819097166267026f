// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/search_job.h"

#include "base/background_job.h"
#include "base/error.h"
#include "block_store/block_index.h"
#include "search/block_search.h"
#include "search/hit.h"
#include "search/hit_rows.h"
#include "search/matcher.h"
#include "search/text_scan.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Blocks searched ahead of the one to be told next, at most: memory stays bounded.
constexpr std::int64_t LookAhead = 4;
// This is the least time between progress batches once the first rows have been told.
constexpr auto BatchInterval = std::chrono::milliseconds(50);

// TooComplex carries no errno and no message; its kind alone tells the owner what went wrong.
Error TooComplex()
{
    return Error{0, QString(), ErrorKind::TooComplex};
}

} // namespace

// allWritten says whether blocks already holds every block. More blocks may arrive through
// AddBlocks until BlocksEnded is called.
SearchJob::SearchJob(SearchRequest request, Matcher matcher, SearchSource source,
                     std::vector<BlockEntry> blocks, bool allWritten, QObject *parent)
    : BackgroundJob(parent), m_request(request), m_matcher(std::move(matcher)),
      m_source(std::move(source)), m_blocks(std::move(blocks)), m_allWritten(allWritten)
{
}

SearchJob::~SearchJob()
{
    Stop();
}

void SearchJob::WakeToStop()
{
    // Through the lock: a thread that has just found it not stopping is waiting by now.
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_changed.notify_all();
}

// Blocks are appended in order, and each Lookup or worker waiting on m_changed then rechecks its
// condition.
void SearchJob::AddBlocks(const std::vector<BlockEntry> &blocks)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_blocks.insert(m_blocks.end(), blocks.begin(), blocks.end());
    }
    m_changed.notify_all();
}

// After this, a Lookup past the last block returns nothing instead of waiting.
void SearchJob::BlocksEnded()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_allWritten = true;
    }
    m_changed.notify_all();
}

// Block number n sits at m_blocks[n - FirstNumber()], and numbers below the first give nothing.
// For a block not yet written, the caller waits until it is added, all blocks are written, or the
// search stops or is over.
std::optional<BlockEntry> SearchJob::Lookup(std::int64_t number)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::int64_t index = number - FirstNumber();
    if (index < 0)
        return std::nullopt;
    // Only Next and Previous searches tell the owner that they are waiting. m_toldWaiting keeps
    // the signal from repeating for the same block number.
    if (m_request.kind != SearchRequest::All && !m_allWritten &&
        index >= static_cast<std::int64_t>(m_blocks.size()) && m_toldWaiting != number) {
        m_toldWaiting = number;
        OnOwnerThread([this, number] { emit waiting(number); });
    }
    m_changed.wait(lock, [&] {
        return stopping() || m_over || m_allWritten ||
               index < static_cast<std::int64_t>(m_blocks.size());
    });
    // The result is nothing when the search has stopped or is over, even if the block has arrived.
    // It is also nothing when all blocks are written and n lies past the last one.
    if (stopping() || m_over || index >= static_cast<std::int64_t>(m_blocks.size()))
        return std::nullopt;
    return m_blocks[static_cast<std::size_t>(index)];
}

void SearchJob::Run()
{
    SearchSummary summary;
    if (m_request.kind == SearchRequest::All)
        RunAll(summary);
    else
        RunStep(summary);
    summary.stopped = stopping();
    // Flush runs before finished so the last pending batch reaches the owner before the end is
    // told.
    OnOwnerThread([this, summary] {
        Flush();
        Ended();
        emit finished(summary);
    });
}

// Scans one block and tallies its hits by file line: first and last line, lines with hits, and the
// last line's hits and listed rows. Only the first listCap hits become rows; the rest are only
// counted. expected, the previous block's listed count, sizes the row vector with an eighth to
// spare.
SearchJob::BlockResult SearchJob::SearchBlock(BlockScanner &scanner, const BlockEntry &entry,
                                              std::int64_t listCap, std::size_t expected)
{
    BlockResult result;
    result.listed.reserve(expected + expected / 8);
    const std::int64_t fromLine = entry.number == m_request.from.block ? m_request.from.line : 0;
    if (const Result<void> started = scanner.Start(
            entry, [this](std::int64_t n) { return Lookup(n); }, fromLine);
        !started) {
        result.error = started.error();
        return result;
    }
    std::int64_t previousLine = -1; // the line with a hit before the last
    ScanStep step;
    while ((step = scanner.Next()) == ScanStep::Found) {
        const FoundHit hit = scanner.hit();
        const std::int64_t line = hit.fileLine();
        if (line != result.lastLine) {
            ++result.linesWithHits;
            if (result.firstLine < 0)
                result.firstLine = line;
            previousLine = result.lastLine;
            result.lastLine = line;
            result.lastLineHits = result.lastLineListed = 0;
        }
        if (result.hits < listCap) {
            result.listed.push_back(hit.row());
            ++result.lastLineListed;
        }
        ++result.hits;
        ++result.lastLineHits;
        // Stop and end are checked only when hits reaches a multiple of 1024, which keeps the loop
        // cheap.
        if ((result.hits & 1023) == 0 && (stopping() || m_over))
            break;
    }
    result.tooComplex = step == ScanStep::TooComplex;
    // RunAll uses these two facts about the block's first line to settle a line left open by the
    // block before.
    if (m_matcher.invert()) {
        result.firstLineHit = scanner.firstLineHit();
        result.firstLineGoesOn = scanner.firstLineGoesOn();
        // Applies when the block's last line runs on past the block, the scan finished, and every
        // hit was listed. That last row is taken out of the counts and handed back as openRow, to
        // be counted only once later blocks settle its line.
        if (scanner.lastLineOpen() && step == ScanStep::Finished && !result.listed.empty() &&
            result.hits == static_cast<std::int64_t>(result.listed.size())) {
            result.openRow = result.listed.back();
            result.openLine = result.lastLine;
            result.listed.pop_back();
            --result.hits;
            --result.linesWithHits;
            // Inverted, a line is one hit, and all of them were listed.
            result.lastLine = previousLine;
            result.lastLineHits = result.lastLineListed = previousLine >= 0 ? 1 : 0;
            if (result.hits == 0)
                result.firstLine = -1;
        }
    }
    return result;
}

// Workers search blocks in number order and park each BlockResult in m_results under its number.
// This thread takes the results out strictly in order, merges their counts into summary and posts
// batches. Workers stay at most LookAhead blocks ahead of the next block to tell.
void SearchJob::RunAll(SearchSummary &summary)
{
    // Both counters start at the request's block, or at the first block if that is later.
    m_nextToSearch = m_nextToTell = std::max(FirstNumber(), m_request.from.block);
    // Workers take the blocks in order and leave what they found here; this
    // thread tells it in order.
    const auto work = [this] {
        BlockScanner scanner(m_source, m_matcher, stopFlag());
        std::size_t expected = 0;
        while (true) {
            std::int64_t number = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // A worker waits while it is LookAhead blocks ahead: with 10 next to tell, blocks
                // 10 to 13 may be taken and 14 waits. It also wakes once all blocks are written
                // and none are left, so that Lookup returns nothing and the worker exits.
                m_changed.wait(lock, [&] {
                    const std::int64_t index = m_nextToSearch - FirstNumber();
                    return stopping() || m_over || m_nextToSearch - m_nextToTell < LookAhead ||
                           (m_allWritten && index >= static_cast<std::int64_t>(m_blocks.size()));
                });
                if (stopping() || m_over)
                    return;
                number = m_nextToSearch++;
            }
            const std::optional<BlockEntry> entry = Lookup(number);
            if (!entry)
                return;
            // cap is the room left as of the last block told. Blocks searched ahead may overfill
            // it, and the telling loop trims them.
            const std::int64_t cap = std::max<std::int64_t>(0, m_request.listLimit - m_listed);
            BlockResult result = SearchBlock(scanner, *entry, cap, expected);
            expected = result.listed.size();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_results.emplace(number, std::move(result));
            }
            m_changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(Workers);
    for (int i = 0; i < Workers; ++i)
        workers.emplace_back(work);

    // This is the last line with a hit among the blocks told so far, so a line that spans two
    // blocks is counted once.
    std::int64_t lastLine = -1;
    SearchBatch batch;
    auto lastPost = std::chrono::steady_clock::now();
    // Inverted: a line without a hit so far, which goes on into blocks not yet told.
    std::optional<BlockRows> open;
    std::int64_t openLine = 0;
    LineTally &last = summary.lastLine;
    // Counts the open line as one hit and one line with hits and makes it the summary's last line.
    // Its row is listed only while the list limit allows.
    const auto listOpen = [&] {
        ++summary.hitCount;
        ++summary.linesWithHits;
        batch.blocksWithHits.push_back(open->block);
        last = LineTally{openLine, 1, 0};
        if (summary.listed < m_request.listLimit) {
            ++summary.listed;
            last.listed = 1;
            batch.rows.push_back(std::move(*open));
        }
        open.reset();
    };
    while (true) {
        std::optional<BlockResult> result;
        std::int64_t number = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Results that arrive early wait in m_results until their turn. The loop also wakes
            // when all blocks are written and none are left.
            m_changed.wait(lock, [&] {
                const std::int64_t index = m_nextToTell - FirstNumber();
                return stopping() || m_results.count(m_nextToTell) > 0 ||
                       (m_allWritten && index >= static_cast<std::int64_t>(m_blocks.size()));
            });
            const auto it = m_results.find(m_nextToTell);
            if (stopping() || it == m_results.end())
                break;
            result = std::move(it->second);
            m_results.erase(it);
            number = m_nextToTell++;
        }
        // This frees a worker that LookAhead was holding back.
        m_changed.notify_all();

        // A block that failed is reported, and the search goes on past it with that block's empty
        // result.
        if (result->error)
            TellFailed(number, *result->error);
        if (result->tooComplex) {
            summary.failure = TooComplex();
            break;
        }
        if (open && result->firstLineHit)
            open.reset(); // the rest of its line has a hit
        else if (open && !result->firstLineGoesOn)
            listOpen(); // its line ends here, without a hit
        if (result->hits > 0) {
            summary.linesWithHits +=
                result->linesWithHits - (result->firstLine == lastLine ? 1 : 0);
            lastLine = result->lastLine;
            summary.hitCount += result->hits;
            batch.blocksWithHits.push_back(number);
            const auto room = static_cast<std::size_t>(
                std::max<std::int64_t>(0, m_request.listLimit - summary.listed));
            const auto found = static_cast<std::int64_t>(result->listed.size());
            // Rows over the limit are cut from the end. With 10 found and room for 4, six rows go;
            // if the last line had 3 listed, its listed count becomes max(0, 3 - 6) = 0.
            if (result->listed.size() > room)
                result->listed.resize(room);
            // The rows left out for want of room are the block's last ones.
            const std::int64_t lastListed = std::max<std::int64_t>(
                0, result->lastLineListed -
                       (found - static_cast<std::int64_t>(result->listed.size())));
            // When the whole block is one line continuing the summary's last line, its hits and
            // listed rows add to that line's tally. Otherwise the block's last line starts a new
            // tally.
            if (result->firstLine == result->lastLine && result->lastLine == last.line)
                last = LineTally{last.line, last.hits + result->hits, last.listed + lastListed};
            else
                last = LineTally{result->lastLine, result->lastLineHits, lastListed};
            if (!result->listed.empty()) {
                summary.listed += static_cast<std::int64_t>(result->listed.size());
                batch.rows.push_back(BlockRows{number, std::move(result->listed)});
            }
            // m_listed is what workers read to size their list caps.
            m_listed = summary.listed;
        }
        if (result->openRow) {
            open = BlockRows{number, {*result->openRow}};
            openLine = result->openLine;
        }
        // Blocks are counted from the first block, so block 12 with first block 1 makes 12
        // searched.
        batch.blocksSearched = number - FirstNumber() + 1;
        batch.hitCount = summary.hitCount;
        batch.linesWithHits = summary.linesWithHits;
        const auto now = std::chrono::steady_clock::now();
        // The first hits are told at once; later ones gather for a while.
        if (now - lastPost >= BatchInterval ||
            (!batch.rows.empty() &&
             summary.listed == static_cast<std::int64_t>(batch.rows.front().rows.size()))) {
            Post(std::move(batch));
            batch = SearchBatch{};
            lastPost = now;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_over releases waiting workers and Lookups, so the joins below can end.
        m_over = true;
        if (!m_blocks.empty())
            summary.lastBlock = m_blocks.back();
    }
    m_changed.notify_all();
    for (std::thread &worker : workers)
        worker.join();
    if (open && !stopping() && !summary.failure)
        listOpen(); // the file's last line
    batch.hitCount = summary.hitCount;
    batch.linesWithHits = summary.linesWithHits;
    // The last batch is posted even when empty so the final counts reach the owner.
    Post(std::move(batch));
}

// Finds one hit: forward for Next, otherwise backward, from the request's place. If none is found,
// it wraps once. Forward wraps from the first block up to the start block, taking there only hits
// before the place. Backward wraps from the last block known down to the start block, taking any
// hit.
void SearchJob::RunStep(SearchSummary &summary)
{
    const bool forward = m_request.kind == SearchRequest::Next;
    const TextPosition from = m_request.from;
    BlockScanner scanner(m_source, m_matcher, stopFlag());
    const std::int64_t first = FirstNumber();
    const std::int64_t start = std::max(first, from.block);

    // Searches one block; keeps the first hit (forward) or the last one
    // (backward) that `accept` takes. False when the search must end.
    std::optional<Hit> found;
    const auto search = [&](const BlockEntry &entry,
                            const std::function<bool(const TextPosition &)> &accept) {
        if (const Result<void> started =
                scanner.Start(entry, [this](std::int64_t n) { return Lookup(n); });
            !started) {
            // A block that fails to start is reported and skipped, and the search goes on unless
            // stopped.
            TellFailed(entry.number, started.error());
            return !stopping();
        }
        ScanStep step;
        while ((step = scanner.Next()) == ScanStep::Found && !stopping()) {
            const FoundHit hit = scanner.hit();
            const TextPosition at = hit.position();
            if (accept(at)) {
                if (scanner.lastLineOpen() && RestOfLineHasHit(entry.number))
                    continue; // inverted: its line has a hit further on
                found = hit.Make();
                // Backward keeps overwriting found, so it ends with the last hit it accepts.
                if (forward)
                    break;
            } else if (!forward) {
                break; // past the place: the hits before it are all seen
            }
        }
        if (step == ScanStep::TooComplex) {
            summary.failure = TooComplex();
            return false;
        }
        // True asks for the next block: nothing has been found yet and the search has not stopped.
        return !found && !stopping();
    };
    const auto any = [](const TextPosition &) { return true; };

    if (forward) {
        for (std::int64_t n = start;; ++n) {
            const std::optional<BlockEntry> entry = Lookup(n);
            if (!entry)
                break;
            // In the start block only hits at or after the place count; every later block takes
            // all of its hits.
            if (!search(*entry, [&](const TextPosition &at) { return n != start || from <= at; }))
                break;
        }
        if (!found && !summary.failure && !stopping()) {
            OnOwnerThread([this] { emit wrapped(); });
            for (std::int64_t n = first; n <= start; ++n) {
                const std::optional<BlockEntry> entry = Lookup(n);
                if (!entry || !search(*entry, [&](const TextPosition &at) {
                        // Only hits before the place in the start block, which the first pass left
                        // out.
                        return n != start || at < from;
                    }))
                    break;
            }
        }
    } else {
        for (std::int64_t n = start; n >= first; --n) {
            const std::optional<BlockEntry> entry = Lookup(n);
            if (!entry ||
                !search(*entry, [&](const TextPosition &at) { return n != start || at < from; }))
                break;
        }
        if (!found && !summary.failure && !stopping()) {
            OnOwnerThread([this] { emit wrapped(); });
            std::int64_t last = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The last block known right now, read under the lock because blocks may still be
                // added.
                last = first + static_cast<std::int64_t>(m_blocks.size()) - 1;
            }
            for (std::int64_t n = last; n >= start; --n) {
                const std::optional<BlockEntry> entry = Lookup(n);
                if (!entry || !search(*entry, any))
                    break;
            }
        }
    }
    summary.found = found;
}

// Scans the blocks after `block` with a scanner of its own, so the caller's scan stays where it
// was. Returns true at the first block whose first line has a hit. Returns false when a block's
// first line does not go on, a block is missing or fails to start, or the search stops.
bool SearchJob::RestOfLineHasHit(std::int64_t block)
{
    BlockScanner later(m_source, m_matcher, stopFlag());
    for (std::int64_t n = block + 1; !stopping(); ++n) {
        const std::optional<BlockEntry> entry = Lookup(n);
        if (!entry || !later.Start(*entry, [this](std::int64_t k) { return Lookup(k); }))
            return false;
        if (later.firstLineHit())
            return true;
        if (!later.firstLineGoesOn())
            return false;
    }
    return false;
}

void SearchJob::TellFailed(std::int64_t block, const Error &error)
{
    OnOwnerThread([this, block, error] { emit blockFailed(block, error); });
}

void SearchJob::Post(SearchBatch batch)
{
    std::lock_guard<std::mutex> lock(m_postMutex);
    // Batches not yet taken by the owner are merged: one post at a time.
    m_pending.rows.insert(m_pending.rows.end(), std::make_move_iterator(batch.rows.begin()),
                          std::make_move_iterator(batch.rows.end()));
    m_pending.blocksWithHits.insert(m_pending.blocksWithHits.end(), batch.blocksWithHits.begin(),
                                    batch.blocksWithHits.end());
    // blocksSearched keeps the furthest value. The counts take the newest, since each batch
    // carries running totals.
    m_pending.blocksSearched = std::max(m_pending.blocksSearched, batch.blocksSearched);
    m_pending.hitCount = batch.hitCount;
    m_pending.linesWithHits = batch.linesWithHits;
    // Only one Flush is queued at a time, and batches posted before it runs are merged into it.
    if (!m_flushPosted) {
        m_flushPosted = true;
        OnOwnerThread([this] { Flush(); });
    }
}

void SearchJob::Flush()
{
    SearchBatch batch;
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        // A queued Flush that runs after Run's own Flush finds nothing pending and emits nothing.
        if (!m_flushPosted)
            return;
        batch = std::move(m_pending);
        m_pending = SearchBatch{};
        m_flushPosted = false;
    }
    emit progressed(batch);
}

} // namespace tolvane
