// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/background_job.h"

namespace tolvane {

BackgroundJob::~BackgroundJob()
{
    Stop();
}

void BackgroundJob::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void BackgroundJob::Stop()
{
    // The flag is set before WakeToStop, so a waiting Run sees it once woken; join then waits for
    // Run to return.
    m_stop = true;
    WakeToStop();
    if (m_thread.joinable())
        m_thread.join();
    m_done = true;
}

} // namespace tolvane
