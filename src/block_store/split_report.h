// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_copier.h"
#include "block_store/block_index.h"
#include "block_store/split_file.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace tolvane {

// Builds a split's outcome and tells the blocks in order, whatever path the
// split ends by.
class SplitReport {
public:
    explicit SplitReport(const SplitObserver &observer) : m_observer(observer) {}

    SplitOutcome Fail(SplitFailure failure, Error error = {}, std::int64_t block = 0);
    SplitOutcome Finish();
    // Block `number` is whole: it goes into the index and is told, unless blocks are held.
    void Ready(std::int64_t number, const BlockCopier::Copied &copied);
    void Expect(std::int64_t blocks) { m_index.Reserve(blocks); }
    // Blocks already in place, from block 1, that stand as they are: not told again.
    void Keep(const std::vector<BlockEntry> &blocks)
    {
        for (const BlockEntry &block : blocks)
            m_index.Append(block);
    }
    std::int64_t reported() const { return m_index.Count(); }
    std::int64_t bytes() const { return m_index.Bytes(); }
    SplitOutcome &outcome() { return m_outcome; }

    // Ready blocks are kept back, not told, until Release(): a text whose
    // length is not known yet may still turn out small enough to read whole.
    void Hold() { m_holding = true; }
    bool holding() const { return m_holding; }
    // Tells `started(length)` and then every block kept back.
    void Release(std::int64_t length);
    // Tells the blocks kept back without `started`: the text is read whole.
    void TellHeld();

private:
    void Tell(const BlockEntry &entry);

    const SplitObserver &m_observer;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    SplitOutcome m_outcome;
    BlockIndex m_index;
    bool m_holding = false;
    std::vector<BlockEntry> m_held;
};

} // namespace tolvane
