// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/split_job.h"

#include "base/background_job.h"
#include "block_store/block_index.h"
#include "block_store/split_file.h"
#include "block_store/unpack_file.h"
#include "text/line_ends.h"
#include "unpack/unpack_start.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvane {

SplitJob::SplitJob(QString path, std::int32_t fileSizeKB, SplitEnvironment env, LineUnit unit,
                   std::shared_ptr<UnpackStart> unpacking, QObject *parent)
    : BackgroundJob(parent), m_path(std::move(path)), m_fileSizeKB(fileSizeKB),
      m_env(std::move(env)), m_unit(unit), m_unpacking(std::move(unpacking))
{
}

SplitJob::~SplitJob()
{
    // The callbacks set up in Run capture this, so the split must be over before the members they
    // touch are destroyed.
    Stop();
}

void SplitJob::Run()
{
    SplitObserver observer;
    observer.stop = stopFlag();
    // claim and keep are read here, on the splitting thread, so they take effect only if set
    // before the job runs.
    observer.claim = claim;
    observer.started = [this](std::int64_t length) {
        OnOwnerThread([this, length] { emit started(length); });
    };
    observer.blockReady = [this](const BlockEntry &block) {
        if (onBlockWritten)
            onBlockWritten(block);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(block);
        // One post at a time: blocks that are done while the owner is busy go together.
        if (!m_flushPosted) {
            m_flushPosted = true;
            // FlushBlocks clears m_flushPosted under the same mutex it swaps under, so a block
            // added after that swap posts a fresh flush and is never stranded.
            OnOwnerThread([this] { FlushBlocks(); });
        }
    };
    observer.progress = [this](std::int64_t done, std::int64_t total) {
        m_copied = done;
        // m_copied keeps only the newest count, and exchange lets one post wait at a time; the
        // owner emits whatever count is current when the post runs, so in-between counts may be
        // skipped.
        if (!m_progressPosted.exchange(true))
            OnOwnerThread([this, total] {
                m_progressPosted = false;
                emit progress(m_copied, total);
            });
        // This observer never stops the split itself; stopping goes through the stop flag.
        return true;
    };
    const SplitOutcome outcome =
        m_unpacking ? UnpackFile(m_path, m_unpacking, m_fileSizeKB, m_env, m_unit, observer)
                    : SplitFile(m_path, m_fileSizeKB, m_env, m_unit, observer, keep);
    OnOwnerThread([this, outcome] {
        // Flushing first means every pending block is emitted before finished.
        FlushBlocks();
        Ended();
        emit finished(outcome);
    });
}

void SplitJob::FlushBlocks()
{
    std::vector<BlockEntry> blocks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        blocks.swap(m_pending);
        m_flushPosted = false;
    }
    if (!blocks.empty())
        emit blocksReady(blocks);
}

} // namespace tolvane
