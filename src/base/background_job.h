// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <thread>
#include <utility>

namespace tolvane {

// One piece of work on a thread of its own that tells its owner by signals,
// on the thread that owns the job. Nothing is told after the job is stopped
// or gone.
class BackgroundJob : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void Start();
    // Asks the work to stop and waits until it has: when this returns, the
    // work is over.
    void Stop();
    bool running() const { return m_thread.joinable() && !m_done; }

protected:
    // Every job's own destructor calls Stop() first: the work uses its members.
    ~BackgroundJob() override;

    // The work, on the job's thread; it ends soon after stopping() holds.
    virtual void Run() = 0;
    // Stop() calls this once stopping() holds, before it waits: work that
    // waits for something wakes up here.
    virtual void WakeToStop() {}
    bool stopping() const { return m_stop; }
    const std::atomic<bool> *stopFlag() const { return &m_stop; }

    // Runs `f` on the owner's thread, after what was posted before it; never
    // once the job is gone.
    template <class F> void OnOwnerThread(F &&f)
    {
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
    }
    // Called on the owner's thread when the work has told its end.
    void Ended() { m_done = true; }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_done = false;
};

} // namespace tolvane
