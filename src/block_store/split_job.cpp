// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/split_job.h"

#include <QMetaObject>

namespace tolvane {

SplitJob::SplitJob(QString path, std::int32_t fileSizeKB, SplitEnvironment env, LineUnit unit,
                   QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_fileSizeKB(fileSizeKB), m_env(std::move(env)),
      m_unit(unit)
{
}

SplitJob::~SplitJob()
{
    Stop();
}

void SplitJob::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void SplitJob::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_done = true;
}

void SplitJob::Run()
{
    // Everything told is posted to this object: it runs on the owner's thread,
    // in order, and is dropped with the object.
    SplitObserver observer;
    observer.stop = &m_stop;
    observer.claim = claim;
    observer.started = [this](std::int64_t length) {
        QMetaObject::invokeMethod(
            this, [this, length] { emit started(length); }, Qt::QueuedConnection);
    };
    observer.blockReady = [this](const BlockEntry &block) {
        if (onBlockWritten)
            onBlockWritten(block);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(block);
        // One post at a time: blocks that are done while the owner is busy go together.
        if (!m_flushPosted) {
            m_flushPosted = true;
            QMetaObject::invokeMethod(
                this, [this] { FlushBlocks(); }, Qt::QueuedConnection);
        }
    };
    observer.progress = [this](std::int64_t done, std::int64_t total) {
        m_copied = done;
        if (!m_progressPosted.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this, total] {
                    m_progressPosted = false;
                    emit progress(m_copied, total);
                },
                Qt::QueuedConnection);
        return true;
    };
    const SplitOutcome outcome = SplitFile(m_path, m_fileSizeKB, m_env, m_unit, observer);
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            FlushBlocks();
            m_done = true;
            emit finished(outcome);
        },
        Qt::QueuedConnection);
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
