// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>

namespace tolvane {

// An open file descriptor, closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd();

    int get() const { return m_fd; }
    int release();

private:
    int m_fd = -1;
};

// Writes all `size` bytes, repeating where POSIX writes part of them; false
// with errno set on failure.
bool WriteAll(int fd, const char *data, std::size_t size);

// Reads `size` bytes from byte `offset` of `fd` into `to`, repeating where
// POSIX reads part of them, until all are read or the file ends; how many
// were read, or -1 with errno set on failure.
std::int64_t ReadAll(int fd, std::int64_t offset, char *to, std::int64_t size);

// A listing of the open folder `dirFd` from its start, on a descriptor of its
// own that no started program inherits; null on failure, with nothing left
// open. Closed with closedir().
DIR *ListFolder(int dirFd);

// Gives the unnamed file open as `fd` (O_TMPFILE) the name `name`; false
// with errno set where it cannot (EEXIST when the name is taken).
bool LinkUnnamed(int fd, const char *name);

} // namespace tolvane
