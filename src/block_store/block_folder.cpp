// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_folder.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "block_store/block_names.h"

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tolvane {

namespace {

// This one error covers every way the folder fails the ownership checks. The caller supplies the
// code: ELOOP, ENOTDIR or EPERM.
Error UnsafeFolder(const QString &folder, int code)
{
    return Error{code,
                 QStringLiteral("存放文件块的文件夹 ") + folder +
                     QStringLiteral(" 不是只属于当前用户的文件夹(可能是链接、普通文件,"
                                    "或属于其他用户、其他用户可以访问),为安全起见不能使用它"),
                 ErrorKind::UnsafeFolder};
}

} // namespace

Result<UniqueFd> OpenBlockFolder(const QString &folder, bool create)
{
    const QByteArray native = NativePath(folder);
    // EEXIST is accepted, so a folder that already exists goes through the same checks below. The
    // umask can only narrow the 0700 mode.
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return Error{errno, QStringLiteral("无法创建文件夹 ") + folder + QStringLiteral(": ") +
                                SystemReason(errno)};

    // O_NOFOLLOW makes a link at the path fail with ELOOP, and O_DIRECTORY makes a non-directory
    // fail with ENOTDIR; both are reported as an unsafe folder.
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int code = errno;
        if (code == ELOOP || code == ENOTDIR)
            return UnsafeFolder(folder, code);
        return Error{code, QStringLiteral("无法打开文件夹 ") + folder + QStringLiteral(": ") +
                               SystemReason(code)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return SystemError(errno);
    // The checks run on the opened descriptor, so what is checked is what gets used. Any group or
    // other bit fails: 0700 passes, 0750 does not.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return UnsafeFolder(folder, EPERM);
    return fd;
}

void ClearBlockFolder(const QString &tempDir)
{
    const QString folder = BlockFolderPath(tempDir);
    // Without `create`, a missing folder or one that fails the checks is left as it is.
    Result<UniqueFd> opened = OpenBlockFolder(folder, false);
    if (!opened.ok())
        return;
    const int dirFd = opened.value().get();

    // Collect every name first, then delete: deleting while listing may skip entries.
    std::vector<std::string> names;
    if (DIR *dir = ListFolder(dirFd)) {
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            struct stat st {};
            // Links are not followed, so only regular files inside the folder are deleted, never a
            // link's target.
            if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    // Failures are ignored. rmdir leaves the folder in place when anything remains in it, such as
    // a hidden file or a subfolder.
    for (const std::string &name : names)
        ::unlinkat(dirFd, name.c_str(), 0);
    ::rmdir(NativePath(folder).constData());
}

int CreateBlockFile(int dirFd, const QByteArray &name)
{
    // O_EXCL makes any existing entry under the name fail the open, a dangling link included,
    // instead of being opened.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dirFd, name.constData(), flags, 0600);
    // The old entry is unlinked (a link itself, not its target) and creation is tried once more.
    // If the name is taken again meanwhile, -1 is returned.
    if (fd < 0 && errno == EEXIST && ::unlinkat(dirFd, name.constData(), 0) == 0)
        fd = ::openat(dirFd, name.constData(), flags, 0600);
    return fd;
}

} // namespace tolvane
