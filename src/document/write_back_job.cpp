// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/write_back_job.h"

#include "base/background_job.h"
#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "block_store/free_space.h"
#include "document/write_back.h"

#include <QObject>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace tolvane {

WriteBackJob::WriteBackJob(WriteBackRequest request, FreeSpaceQuery freeSpace, QObject *parent)
    : BackgroundJob(parent), m_request(std::move(request)), m_freeSpace(std::move(freeSpace))
{
}

WriteBackJob::~WriteBackJob()
{
    m_stopAsked = true;
    Stop();
}

void WriteBackJob::Run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point told = Clock::now();
    WriteBackControl control;
    control.stop = &m_stopAsked;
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
    // The old content stays open here until the end is told: its last
    // close frees it, page by page (a third of a second for 2 GiB), which is
    // no part of the user's wait. It is closed on a thread of its own, as
    // the job's owner may wait for this one as soon as it hears the end.
    UniqueFd old(::open(NativePath(m_request.path).constData(), O_RDONLY | O_CLOEXEC));
    Result<WriteBackWay> outcome = WriteBack(m_request, control);
    OnOwnerThread([this, outcome = std::move(outcome)] {
        Ended();
        emit finished(outcome);
    });
    if (old.get() >= 0)
        std::thread([fd = old.release()] { ::close(fd); }).detach();
}

} // namespace tolvane
