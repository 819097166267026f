// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/background_job.h"
#include "base/error.h"
#include "base/posix_file.h"
#include "block_store/block_index.h"
#include "block_store/follow_file.h"
#include "block_store/split_file.h"
#include "text/line_ends.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace tolvane {

// Follows a file in the background: what it gains, what becomes of its name,
// how following ended. What comes while the owner is busy is told together.
class FollowJob : public BackgroundJob {
    Q_OBJECT
public:
    FollowJob(FollowStart start, SplitEnvironment env, LineUnit unit, QObject *parent = nullptr);
    // Stops following and waits for its thread: no block is written any more.
    ~FollowJob() override;

signals:
    // Blocks that grew or began, as they are now, in order.
    void blocksGrew(const std::vector<BlockEntry> &blocks);
    // The bytes a text read whole gained.
    void appended(const QByteArray &bytes);
    void news(FollowNews news, const tolvane::Error &error);
    void finished(const FollowOutcome &outcome);

private:
    void Run() override;
    void WakeToStop() override;
    // Tells what came, now or a few milliseconds after it was last told.
    void FlushSoon();
    void Flush();

    const FollowStart m_start;
    const SplitEnvironment m_env;
    const LineUnit m_unit;
    UniqueFd m_wake; // an eventfd: readable once the job is to stop

    std::mutex m_mutex;
    std::map<std::int64_t, BlockEntry> m_blocks; // grown, not yet told: the newest of each
    QByteArray m_bytes;                          // gained, not yet told
    bool m_flushPosted = false;
    QElapsedTimer m_flushed; // on the owner's thread: since it last told what came
};

} // namespace tolvane
