// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tolvane {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    // Self-assignment is skipped, because closing m_fd first would close the descriptor being
    // taken over.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Hands the descriptor over without closing it; this object then holds -1, so its destructor does
// nothing.
int UniqueFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool WriteAll(int fd, const char *data, std::size_t size)
{
    // An interrupted write is retried, and a short write advances data and size, so the loop ends
    // only when every byte is written or a real error occurs.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::int64_t ReadAll(int fd, std::int64_t offset, char *to, std::int64_t size)
{
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, to + done, static_cast<std::size_t>(size - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // pread returns 0 at end of file, so the count read so far is returned, possibly less than
        // size, and not -1.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

DIR *ListFolder(int dirFd)
{
    // fdopendir takes ownership of the descriptor it gets, so it is given a duplicate and dirFd
    // stays open after closedir; if fdopendir fails, the copy is closed here.
    const int own = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return nullptr;
    }
    ::rewinddir(dir); // the copy shares its position with every earlier listing
    return dir;
}

bool LinkUnnamed(int fd, const char *name)
{
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // Linking the /proc/self/fd entry with AT_SYMLINK_FOLLOW names the open file itself, not the
    // symbolic link.
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc: allowed with privileges.
    return errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0;
}

} // namespace tolvane
