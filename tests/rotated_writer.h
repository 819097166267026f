// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// A logger as a rotation meets it: it writes numbered lines into the file it
// has open, and opens its name again only a while after the file was rotated
// (renamed away, moved over), as one that reopens its log on a signal does.
class RotatedWriter {
public:
    struct Plan {
        QString file;
        int linesBefore = 50;              // into the file, before the rotation
        std::function<void()> rotate;      // on the writer's thread
        std::chrono::milliseconds after{}; // still written into the old file then
        int linesNew = 50;                 // into the file under the name, at last
    };

    explicit RotatedWriter(Plan plan) : m_plan(std::move(plan))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~RotatedWriter() { Join(); }

    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Whether the writer has moved on to the file under the name.
    bool movedOn() const { return m_movedOn; }
    // What it wrote into the file it had open first, and its last line.
    QByteArray intoOld() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_old;
    }
    QByteArray lastOldLine() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastOld;
    }

private:
    static int OpenForAppend(const QString &file)
    {
        return ::open(QFile::encodeName(file).constData(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    QByteArray Write(int fd)
    {
        const QByteArray line = "line " + QByteArray::number(m_line++) + " of the log\n";
        EXPECT_EQ(::write(fd, line.constData(), static_cast<std::size_t>(line.size())),
                  line.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return line;
    }
    void Keep(const QByteArray &line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_old += line;
        m_lastOld = line;
    }
    void Run()
    {
        const int old = OpenForAppend(m_plan.file);
        EXPECT_GE(old, 0);
        for (int i = 0; i < m_plan.linesBefore; ++i)
            Keep(Write(old));
        m_plan.rotate();
        const auto until = std::chrono::steady_clock::now() + m_plan.after;
        while (std::chrono::steady_clock::now() < until)
            Keep(Write(old));
        ::close(old);
        const int fresh = OpenForAppend(m_plan.file);
        EXPECT_GE(fresh, 0);
        m_movedOn = true;
        for (int i = 0; i < m_plan.linesNew; ++i)
            Write(fresh);
        ::close(fresh);
    }

    Plan m_plan;
    int m_line = 1;
    mutable std::mutex m_mutex;
    QByteArray m_old;
    QByteArray m_lastOld;
    std::atomic<bool> m_movedOn{false};
    std::thread m_thread;
};
