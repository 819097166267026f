// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/background_job.h"
#include "block_store/split_file.h"
#include "unpack/unpack_start.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

// Runs one split in the background (of a compressed file: its unpacking into
// blocks): blocks as they are ready, progress, the outcome.
class SplitJob : public BackgroundJob {
    Q_OBJECT
public:
    // `unpacking`, for a compressed file: its unpacking as begun.
    SplitJob(QString path, std::int32_t fileSizeKB, SplitEnvironment env, LineUnit unit,
             std::shared_ptr<UnpackStart> unpacking = nullptr, QObject *parent = nullptr);
    // Stops the split and waits for its thread: no block is being written any more.
    ~SplitJob() override;

    // Runs on the splitting thread before any block is written; see SplitObserver::claim.
    std::function<Result<QByteArray>()> claim;
    // For tests: runs on the splitting thread as each block is ready, before
    // the window hears of it.
    std::function<void(const BlockEntry &)> onBlockWritten;
    // Blocks from 1 on that stand as they are (see SplitFile).
    std::vector<BlockEntry> keep;

signals:
    void started(qint64 length);
    void blocksReady(const std::vector<BlockEntry> &blocks);
    void progress(qint64 done, qint64 total);
    void finished(const SplitOutcome &outcome);

private:
    void Run() override;
    void FlushBlocks();

    const QString m_path;
    const std::int32_t m_fileSizeKB;
    const SplitEnvironment m_env;
    const LineUnit m_unit;
    std::shared_ptr<UnpackStart> m_unpacking;

    std::mutex m_mutex;
    std::vector<BlockEntry> m_pending; // ready, not yet told
    bool m_flushPosted = false;
    std::atomic<std::int64_t> m_copied{0};
    std::atomic<bool> m_progressPosted{false};
};

} // namespace tolvane
