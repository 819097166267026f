// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/write_back_job.h"

#include "base/background_job.h"
#include "base/error.h"
#include "block_store/free_space.h"
#include "document/write_back.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <utility>

namespace tolvane {

WriteBackJob::WriteBackJob(WriteBackRequest request, FreeSpaceQuery freeSpace, QObject *parent)
    : BackgroundJob(parent), m_request(std::move(request)), m_freeSpace(std::move(freeSpace))
{
}

WriteBackJob::~WriteBackJob()
{
    Stop();
}

void WriteBackJob::Run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point told = Clock::now();
    WriteBackControl control;
    control.stop = stopFlag();
    control.freeSpace = m_freeSpace;
    // About ten times a second, never more than the window takes.
    control.progress = [this, &told](std::int64_t done, std::int64_t total) {
        const Clock::time_point now = Clock::now();
        if (now - told < std::chrono::milliseconds(100) || m_progressPosted.exchange(true))
            return;
        told = now;
        OnOwnerThread([this, done, total] {
            m_progressPosted = false;
            emit progress(done, total);
        });
    };
    Result<WriteBackWay> outcome = WriteBack(m_request, control);
    OnOwnerThread([this, outcome = std::move(outcome)] {
        Ended();
        emit finished(outcome);
    });
}

} // namespace tolvane
