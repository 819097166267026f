#pragma once

#include "block_store/error.h"

#include <QString>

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

// Opens the block folder, creating it (mode 0700) when `create` is set and it
// is missing. The temporary directory is shared by every account, so the folder
// is used only when it is a real directory, not a link, owned by this user and
// closed to everybody else.
Result<UniqueFd> OpenBlockFolder(const QString &folder, bool create);

// Deletes the regular, non-hidden files of the block folder of `tempDir`, then
// the folder itself. Every failure is silent; a folder that fails the checks of
// OpenBlockFolder is left alone.
void ClearBlockFolder(const QString &tempDir);
