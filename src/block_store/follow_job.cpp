// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/follow_job.h"

#include "base/background_job.h"
#include "base/error.h"
#include "base/posix_file.h"
#include "block_store/block_index.h"
#include "block_store/follow_file.h"
#include "block_store/split_file.h"
#include "text/line_ends.h"

#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvane {

FollowJob::FollowJob(FollowStart start, SplitEnvironment env, LineUnit unit, QObject *parent)
    : BackgroundJob(parent), m_start(std::move(start)), m_env(std::move(env)), m_unit(unit),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

FollowJob::~FollowJob()
{
    Stop();
}

void FollowJob::WakeToStop()
{
    const std::uint64_t one = 1;
    if (m_wake.get() >= 0)
        (void)!::write(m_wake.get(), &one, sizeof one);
}

void FollowJob::Run()
{
    FollowObserver observer;
    observer.stop = stopFlag();
    observer.wake = m_wake.get();
    const auto post = [this] {
        // One post at a time: what comes while the owner is busy goes together.
        if (!m_flushPosted) {
            m_flushPosted = true;
            OnOwnerThread([this] { FlushSoon(); });
        }
    };
    observer.blocks = [this, post](const std::vector<BlockEntry> &blocks) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const BlockEntry &block : blocks)
            m_blocks[block.number] = block;
        post();
    };
    observer.appended = [this, post](const QByteArray &bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes += bytes;
        post();
    };
    observer.news = [this](FollowNews news, const Error &error) {
        OnOwnerThread([this, news, error] {
            Flush();
            emit this->news(news, error);
        });
    };
    const FollowOutcome outcome = FollowFile(m_start, m_env, m_unit, observer);
    OnOwnerThread([this, outcome] {
        Flush();
        Ended();
        emit finished(outcome);
    });
}

void FollowJob::FlushSoon()
{
    // A writer far ahead would have the owner woken for every piece taken,
    // thousands of times a second, on the processor the follower needs:
    // what comes within a few milliseconds of the last telling goes together.
    // A line after a quiet spell is told at once.
    constexpr qint64 EveryMs = 10;
    const qint64 wait =
        m_flushed.isValid() ? std::max<qint64>(0, EveryMs - m_flushed.elapsed()) : 0;
    if (wait == 0)
        Flush();
    else
        QTimer::singleShot(wait, this, &FollowJob::Flush);
}

void FollowJob::Flush()
{
    m_flushed.start();
    std::vector<BlockEntry> blocks;
    QByteArray bytes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        blocks.reserve(m_blocks.size());
        for (const auto &[number, block] : m_blocks)
            blocks.push_back(block);
        m_blocks.clear();
        bytes.swap(m_bytes);
        m_flushPosted = false;
    }
    if (!blocks.empty())
        emit blocksGrew(blocks);
    if (!bytes.isEmpty())
        emit appended(bytes);
}

} // namespace tolvane
