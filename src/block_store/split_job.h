// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/split_file.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {

// Runs one split on a thread of its own and tells about it by signals, on the
// thread that owns the job. Nothing is told after the job is stopped or gone.
class SplitJob : public QObject {
    Q_OBJECT
public:
    SplitJob(QString path, std::int32_t fileSizeKB, SplitEnvironment env, LineUnit unit,
             QObject *parent = nullptr);
    // Stops the split and waits for its thread.
    ~SplitJob() override;

    void Start();
    // Asks the split to stop and waits until it has: when this returns, no
    // block is being written any more.
    void Stop();
    bool running() const { return m_thread.joinable() && !m_done; }

    // Runs on the splitting thread before any block is written; see SplitObserver::claim.
    std::function<Result<void>()> claim;
    // For tests: runs on the splitting thread as each block is ready, before
    // the window hears of it.
    std::function<void(const BlockEntry &)> onBlockWritten;

signals:
    void started(qint64 length);
    void blocksReady(const std::vector<BlockEntry> &blocks);
    void progress(qint64 done, qint64 total);
    void finished(const SplitOutcome &outcome);

private:
    void Run();
    void FlushBlocks();

    const QString m_path;
    const std::int32_t m_fileSizeKB;
    const SplitEnvironment m_env;
    const LineUnit m_unit;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_done = false;

    std::mutex m_mutex;
    std::vector<BlockEntry> m_pending; // ready, not yet told
    bool m_flushPosted = false;
    std::atomic<std::int64_t> m_copied{0};
    std::atomic<bool> m_progressPosted{false};
};

} // namespace tolvane
