// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/split_report.h"

#include "base/error.h"
#include "block_store/block_copier.h"
#include "block_store/block_index.h"
#include "block_store/split_file.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace tolvane {

// Failing ends like finishing, so seconds and blocks are set on every path; block 0 stands for no
// particular block.
SplitOutcome SplitReport::Fail(SplitFailure failure, Error error, std::int64_t block)
{
    m_outcome.failure = failure;
    m_outcome.error = std::move(error);
    m_outcome.failedBlock = block;
    return Finish();
}

SplitOutcome SplitReport::Finish()
{
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    // Whole milliseconds: the status line tells the time to the thousandth of a second.
    m_outcome.seconds =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) /
        1000.0;
    // Blocks handed to Keep are in the index too, so they are counted here though they were never
    // told.
    m_outcome.blocks = m_index.Count();
    return m_outcome;
}

void SplitReport::Ready(std::int64_t number, const BlockCopier::Copied &copied)
{
    BlockEntry entry;
    entry.number = number;
    // The offset and linesBefore are read from the index before this entry is appended, so they
    // reflect only the blocks already in it; Ready must therefore come in block order.
    entry.offset = m_index.Bytes();
    entry.length = copied.bytes;
    entry.lineEnds = copied.lineEnds;
    entry.linesBefore = m_index.LineEnds();
    entry.identity = copied.identity;
    m_index.Append(entry);
    // A held entry is already in the index, so counts and offsets stay right; only the telling
    // waits.
    if (m_holding)
        m_held.push_back(entry);
    else
        Tell(entry);
}

void SplitReport::Release(std::int64_t length)
{
    // Holding ends before anything is told, so any later Ready tells at once.
    m_holding = false;
    if (m_observer.started)
        m_observer.started(length);
    TellHeld();
}

void SplitReport::TellHeld()
{
    for (const BlockEntry &entry : m_held)
        Tell(entry);
    m_held.clear();
}

void SplitReport::Tell(const BlockEntry &entry)
{
    if (m_observer.blockReady)
        m_observer.blockReady(entry);
}

} // namespace tolvane
