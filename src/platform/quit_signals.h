// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace tolvane {

// Turns the signals that ask a program to end (SIGTERM, SIGINT, SIGHUP: a
// logout, `kill`, Ctrl+C in the terminal) into a Qt signal on the GUI thread,
// so the windows can close the orderly way instead of dying where they stand.
// One at a time in a process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::initializer_list<int> numbers, QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void received(int signal);

private:
    void Drain();

    int m_fds[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    std::vector<int> m_signals;
};

} // namespace tolvane
