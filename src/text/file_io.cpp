// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/file_io.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "text/memory.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace tolvane {

Result<QByteArray> ReadWholeFile(const QString &path)
{
    UniqueFd fd(::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return SystemError(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return SystemError(errno);
    if (const Result<void> regular = CheckRegularFile(st.st_mode); !regular)
        return regular.error();
    if (const Result<void> fits = CheckTextFitsInMemory(st.st_size); !fits)
        return fits.error();

    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(bytes.size() + qsizetype{64} * 1024); // the file grew since fstat
        const std::int64_t want = bytes.size() - done;
        const std::int64_t got = ReadAll(fd.get(), done, bytes.data() + done, want);
        if (got < 0)
            return SystemError(errno);
        done += static_cast<qsizetype>(got);
        if (got < want)
            break; // the end of the file
    }
    bytes.truncate(done);
    return bytes;
}

Result<QByteArray> ReadFileStart(const QString &path, qsizetype size)
{
    const UniqueFd fd(::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return SystemError(errno);
    QByteArray start(size, Qt::Uninitialized);
    const std::int64_t got = ReadAll(fd.get(), 0, start.data(), start.size());
    if (got < 0)
        return SystemError(errno);
    start.truncate(static_cast<qsizetype>(got));
    return start;
}

Result<void> ReplaceFile(const QString &path, const QByteArray &bytes)
{
    return ReplaceFileWith(path, [&bytes](int fd) -> Result<void> {
        if (!WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())))
            return SystemError(errno);
        return {};
    });
}

Result<void> ReplaceFileWith(const QString &path, const std::function<Result<void>(int fd)> &write)
{
    // All in the system's bytes: a name need not be UTF-8.
    QByteArray nativeTarget = NativePath(path);
    const auto folderOf = [](const QByteArray &file) {
        const qsizetype slash = file.lastIndexOf('/');
        return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : file.left(slash);
    };
    // A link is followed, through links to links, to the file it finally
    // names, which is the one replaced.
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (::lstat(nativeTarget.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            break;
        if (hops == 40)
            return SystemError(ELOOP);
        QByteArray named(PATH_MAX, '\0');
        const ssize_t size = ::readlink(nativeTarget.constData(), named.data(),
                                        static_cast<std::size_t>(named.size()));
        if (size < 0)
            return SystemError(errno);
        named.truncate(size);
        nativeTarget = named.startsWith('/') ? named : folderOf(nativeTarget) + '/' + named;
    }
    struct stat existing {};
    if (::stat(nativeTarget.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return SystemError(EISDIR);

    const qsizetype slash = nativeTarget.lastIndexOf('/');
    const QByteArray pattern =
        folderOf(nativeTarget) + "/." + nativeTarget.mid(slash + 1) + ".XXXXXX";
    // Unnamed until it is whole and synced, so a kill leaves nothing beside
    // the file; a named one where the file system has no unnamed files.
    QByteArray temp;
    UniqueFd fd(::open(folderOf(nativeTarget).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return SystemError(errno);
        temp = pattern;
        fd = UniqueFd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.get() < 0)
            return SystemError(errno);
    }

    const auto fail = [&](int code) {
        if (!temp.isEmpty())
            ::unlink(temp.constData());
        return SystemError(code);
    };
    struct stat st {};
    mode_t mode;
    const bool exists = ::stat(nativeTarget.constData(), &st) == 0;
    if (exists) {
        mode = st.st_mode & 07777;
        // Its folder being writable is no leave to replace a file that is not:
        // read-only means read-only, for root too.
        if ((mode & 0222) == 0 || ::access(nativeTarget.constData(), W_OK) != 0) {
            fail(EACCES);
            return Error{EACCES, QStringLiteral("这个文件是只读的,不能覆盖"), ErrorKind::ReadOnly};
        }
        // The new file takes the old one's owner (when allowed: as root).
        if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0 && ::geteuid() == 0)
            return fail(errno);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0)
        return fail(errno);

    if (const Result<void> written = write(fd.get()); !written) {
        if (!temp.isEmpty())
            ::unlink(temp.constData());
        return written.error();
    }
    // The user's own file: make sure it is on disk before it replaces the old one.
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    // A name for the rename only now, a moment before it.
    for (int attempt = 0; temp.isEmpty(); ++attempt) {
        QByteArray name = pattern;
        static constexpr char Letters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (qsizetype at = name.size() - 6; at < name.size(); ++at)
            name[at] = Letters[QRandomGenerator::system()->bounded(int{sizeof Letters} - 1)];
        if (LinkUnnamed(fd.get(), name.constData()))
            temp = name;
        else if (errno != EEXIST || attempt == 10)
            return SystemError(errno);
    }
    if (::close(fd.release()) != 0)
        return fail(errno);
    if (::rename(temp.constData(), nativeTarget.constData()) != 0)
        return fail(errno);
    // The new name on disk too, so the saved file survives a crash.
    UniqueFd folder(::open(folderOf(nativeTarget).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0)
        return SystemError(errno);
    return {};
}

} // namespace tolvane
