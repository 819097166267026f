// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/background_job.h"
#include "base/error.h"
#include "document/write_back.h"

#include <QObject>

#include <atomic>
#include <cstdint>

namespace tolvane {

// Writes an edited block back into its file in the background (WriteBack),
// telling its progress now and then.
class WriteBackJob : public BackgroundJob {
    Q_OBJECT
public:
    WriteBackJob(WriteBackRequest request, FreeSpaceQuery freeSpace, QObject *parent = nullptr);
    // Stops the work and waits for it: the file is then as it was, or whole and new.
    ~WriteBackJob() override;

    const WriteBackRequest &request() const { return m_request; }
    // Asks the work to stop, without waiting: it still tells its end, which
    // is done where the file was already being replaced.
    void AskToStop() { m_stopAsked = true; }

signals:
    void progress(qint64 done, qint64 total);
    void finished(const tolvane::Result<tolvane::WriteBackWay> &outcome);

private:
    void Run() override;

    const WriteBackRequest m_request;
    const FreeSpaceQuery m_freeSpace;
    std::atomic<bool> m_progressPosted{false};
    std::atomic<bool> m_stopAsked{false};
};

} // namespace tolvane
