// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/quit_signals.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace tolvane {

namespace {

// The write end for OnSignal; it is file-scope because a handler gets only the signal number,
// which is why only one instance can work in a process.
int g_writeFd = -1;

// Only what is safe in a signal handler: one write of one byte.
void OnSignal(int signal)
{
    // errno is restored so the code the signal interrupted never sees write's error.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // A failed write, such as on a full non-blocking socket, is dropped, so that signal is lost.
    if (g_writeFd >= 0) [[maybe_unused]]
        const auto ignored = ::write(g_writeFd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::initializer_list<int> numbers, QObject *parent)
    : QObject(parent), m_signals(numbers)
{
    // On failure no handler is set, the descriptors stay -1, and the destructor only resets the
    // listed signals to default.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0)
        return;
    g_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::Drain);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps system calls the signal interrupts from failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : m_signals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    for (const int signal : m_signals)
        std::signal(signal, SIG_DFL);
    // Handlers go back to default first, so no late signal writes to a descriptor being closed.
    g_writeFd = -1;
    for (const int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void QuitSignals::Drain()
{
    // At most 16 signals are handled per wakeup; the rest stay queued and the notifier fires
    // again, and a failed read of -1 emits nothing.
    char bytes[16];
    const ssize_t got = ::read(m_fds[1], bytes, sizeof bytes);
    for (ssize_t i = 0; i < got; ++i)
        emit received(static_cast<unsigned char>(bytes[i]));
}

} // namespace tolvane
