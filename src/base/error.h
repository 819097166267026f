// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace tolvane {

// What kind of failure an Error is, for the callers that act on it.
enum class ErrorKind {
    System,          // the system refused; `code` says why
    NotRegularFile,  // a folder, pipe, device or socket where a file was expected
    UnsafeFolder,    // the block folder is not this user's alone
    BlockReplaced,   // a block is not the file that was written
    BlockNamesInUse, // another window holds blocks under the same names
    TooBigForMemory, // showing the text would not fit the memory available
    CharacterLost,   // the file's encoding cannot hold a character of the text
    ReadOnly,        // the target may not be replaced
    Invalid,         // what the user typed will not do; `reason` says why
    TooComplex,      // a regular expression needs too much work on some line
    Packed,          // a compressed file or an archive, not a text as it stands
    Corrupt,         // compressed data that does not unpack
    Checksum,        // unpacked text whose checksum is not the one recorded with it
    Truncated,       // compressed data that ends before its end
    Changed,         // another program changed the file while it was being worked on
};

// A failure as a value: the system's error number (0 when none applies), a
// reason in the program's language and its kind. Only the window turns it
// into a message box.
struct Error {
    int code = 0;
    QString reason;
    ErrorKind kind = ErrorKind::System;
};

// The reason for an errno value, in Simplified Chinese.
QString SystemReason(int code);
Error SystemError(int code);
// A pipe, device or socket where a file was expected.
Error NotARegularFile();

// A value, or the error that kept it from being made. Success reads as true.
template <class T> class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<0>(m_state); }
    T &value() { return std::get<0>(m_state); }
    const Error &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// Work that gives no value: done, or the error that stopped it.
template <> class Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only for a failure; asked of a success, it throws.
    const Error &error() const
    {
        return m_error.value(); // NOLINT(bugprone-unchecked-optional-access)
    }

private:
    std::optional<Error> m_error;
};

// Whether `mode` (a stat's st_mode) is a regular file; else why it will not
// do: a folder, or a pipe, device or socket.
Result<void> CheckRegularFile(unsigned int mode);

} // namespace tolvane
