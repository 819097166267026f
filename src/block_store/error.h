// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// A failure as a value: the system's error number (0 when none applies) and a
// reason in the program's language. Only the window turns it into a message box.
struct Error {
    int code = 0;
    QString reason;
};

// The reason for an errno value, in Simplified Chinese.
QString SystemReason(int code);
Error SystemError(int code);
// A pipe, device or socket where a file was expected.
Error NotARegularFile();

// Whether `mode` (a stat's st_mode) is a regular file; else why it will not
// do: a folder, or a pipe, device or socket.
std::optional<Error> NotRegularBecause(unsigned int mode);

template <class T> class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    const T &value() const { return std::get<0>(m_state); }
    const Error &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// Success, or the error that stopped the work.
using Status = std::optional<Error>;

// "打开 <path> 文件失败", followed by the reason on its own line when there is one.
QString OpenFailedMessage(const QString &path, const Error &error);
