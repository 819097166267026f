// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/write_back.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "block_store/block_copier.h"
#include "block_store/block_index.h"
#include "text/file_io.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tolvane {
namespace {

// The unchanged parts go to the kernel this much at a time, so a stop and
// the progress are heard between.
constexpr std::int64_t CopyStep = std::int64_t{32} << 20;
// Room left on the disk beyond the new file: a disk filled to its last
// byte fails the next write of every program on it.
constexpr std::int64_t SpareRoom = std::int64_t{16} << 20;

Error Cancelled()
{
    return Error{ECANCELED, QStringLiteral("已停止")};
}

// Copies `count` bytes from byte `from` of `src` to the end of what `dst`
// holds at `to`, counting them into `done`.
class Copier {
public:
    Copier(const WriteBackControl &control, std::int64_t total) : m_control(control), m_total(total)
    {
    }

    Result<void> Copy(int src, std::int64_t from, int dst, std::int64_t to, std::int64_t count)
    {
        while (count > 0) {
            if (m_control.stop && m_control.stop->load())
                return Cancelled();
            const std::int64_t step = std::min(count, CopyStep);
            const Result<std::int64_t> copied = Step(src, from, dst, to, step);
            if (!copied)
                return copied.error();
            if (copied.value() == 0) // the file got shorter since it was measured
                return Error{EIO, QStringLiteral("文件在写回时变短了")};
            StartWriting(dst, to, copied.value());
            from += copied.value();
            to += copied.value();
            count -= copied.value();
            Done(copied.value());
        }
        return {};
    }

    Result<void> Write(int dst, std::int64_t to, const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            if (m_control.stop && m_control.stop->load())
                return Cancelled();
            const auto step = static_cast<std::size_t>(
                std::min<std::int64_t>(bytes.size() - at, std::int64_t{1} << 20));
            const ssize_t put = ::pwrite(dst, bytes.constData() + at, step, to + at);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return SystemError(put < 0 ? errno : EIO);
            at += put;
            Done(put);
        }
        StartWriting(dst, to, bytes.size());
        return {};
    }

private:
    Result<std::int64_t> Step(int src, std::int64_t from, int dst, std::int64_t to,
                              std::int64_t count)
    {
        if (m_kernelCopies) {
            ssize_t copied = 0;
            do {
                loff_t in = from, out = to;
                copied = ::copy_file_range(src, &in, dst, &out, static_cast<std::size_t>(count), 0);
            } while (copied < 0 && errno == EINTR);
            if (copied >= 0)
                return std::int64_t{copied};
            // Refused between these files or on this file system: read and write.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EPERM)
                return SystemError(errno);
            m_kernelCopies = false;
        }
        if (!m_buffer)
            m_buffer = std::make_unique<char[]>(Piece);
        const std::int64_t want = std::min<std::int64_t>(count, Piece);
        const std::int64_t read = ReadAll(src, from, m_buffer.get(), want);
        if (read < 0)
            return SystemError(errno);
        for (std::int64_t at = 0; at < read;) {
            const ssize_t put =
                ::pwrite(dst, m_buffer.get() + at, static_cast<std::size_t>(read - at), to + at);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return SystemError(put < 0 ? errno : EIO);
            at += put;
        }
        return read;
    }

    // The disk starts on what was just written while the next part is
    // copied, instead of all of it at the sync in the end. Only a hint: the
    // sync tells any failure.
    static void StartWriting(int fd, std::int64_t from, std::int64_t count)
    {
        ::sync_file_range(fd, from, count, SYNC_FILE_RANGE_WRITE);
    }

    void Done(std::int64_t bytes)
    {
        m_done += bytes;
        if (m_control.progress)
            m_control.progress(m_done, m_total);
    }

    static constexpr std::int64_t Piece = std::int64_t{1} << 20;
    const WriteBackControl &m_control;
    const std::int64_t m_total;
    std::int64_t m_done = 0;
    bool m_kernelCopies = true;
    std::unique_ptr<char[]> m_buffer;
};

QByteArray FolderOf(const QByteArray &file)
{
    const qsizetype slash = file.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : file.left(slash);
}

Result<void> SyncFolder(const QByteArray &file)
{
    const UniqueFd folder(::open(FolderOf(file).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0)
        return SystemError(errno);
    return {};
}

// The whole new content into `dst`, from `src` and the block's bytes.
Result<void> WriteNewContent(Copier &copier, int src, std::int64_t srcLength, int dst,
                             const WriteBackRequest &request)
{
    if (Result<void> before = copier.Copy(src, 0, dst, 0, request.offset); !before)
        return before;
    if (Result<void> block = copier.Write(dst, request.offset, request.bytes); !block)
        return block;
    const std::int64_t after = request.offset + request.length;
    return copier.Copy(src, after, dst, request.offset + request.bytes.size(), srcLength - after);
}

// For a file with other names: a whole copy beside it first, then the file
// itself from the block on, so every name sees the new content.
Result<void> WriteInPlace(const QByteArray &target, int src, const struct stat &st,
                          const WriteBackRequest &request, const WriteBackControl &control)
{
    const std::int64_t newLength = st.st_size - request.length + request.bytes.size();
    Copier copier(control, newLength + (newLength - request.offset));
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray copyName = FolderOf(target) + "/." + target.mid(slash + 1) + ".XXXXXX";
    UniqueFd copy(::mkostemp(copyName.data(), O_CLOEXEC));
    if (copy.get() < 0)
        return SystemError(errno);
    const auto fail = [&copyName](const Error &error) {
        ::unlink(copyName.constData());
        return error;
    };
    if (::fchmod(copy.get(), st.st_mode & 0600) != 0)
        return fail(SystemError(errno));
    if (Result<void> written = WriteNewContent(copier, src, st.st_size, copy.get(), request);
        !written)
        return fail(written.error());
    if (::fsync(copy.get()) != 0)
        return fail(SystemError(errno));

    const UniqueFd file(::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0)
        return fail(SystemError(errno));
    // From here the file changes: a failure keeps the copy, which is whole.
    const auto kept = [&copyName](const Error &error) {
        Error told = error;
        told.reason += QStringLiteral("\n新的完整内容保存在 ") + QString::fromLocal8Bit(copyName);
        return told;
    };
    WriteBackControl noStop = control;
    noStop.stop = nullptr; // half-rewritten is worse than late
    Copier inPlace(noStop, newLength - request.offset);
    if (Result<void> rewritten = inPlace.Copy(copy.get(), request.offset, file.get(),
                                              request.offset, newLength - request.offset);
        !rewritten)
        return kept(rewritten.error());
    if (::ftruncate(file.get(), newLength) != 0 || ::fsync(file.get()) != 0)
        return kept(SystemError(errno));
    ::unlink(copyName.constData());
    return SyncFolder(copyName);
}

} // namespace

bool SameFile(const QString &a, const QString &b)
{
    struct stat sa {
    }, sb{};
    return ::stat(NativePath(a).constData(), &sa) == 0 &&
           ::stat(NativePath(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool NamesFile(const QString &path, const BlockIdentity &identity)
{
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0 &&
           static_cast<std::uint64_t>(st.st_dev) == identity.device &&
           static_cast<std::uint64_t>(st.st_ino) == identity.inode;
}

bool StillAsMeasured(const QString &path, const BlockIdentity &identity, std::int64_t length)
{
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0 && IdentityOf(st) == identity &&
           st.st_size == length;
}

Result<WriteBackWay> WriteBack(const WriteBackRequest &request, const WriteBackControl &control)
{
    const QByteArray native = NativePath(request.path);
    const UniqueFd src(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (src.get() < 0 || ::fstat(src.get(), &st) != 0)
        return SystemError(errno);
    if (!S_ISREG(st.st_mode))
        return NotARegularFile();
    if (request.offset < 0 || request.length < 0 || request.offset + request.length > st.st_size)
        return Error{EIO, QStringLiteral("文件比打开时短,这一块已不在原来的位置")};
    // Read-only means read-only, for root too.
    if ((st.st_mode & 0222) == 0 || ::access(native.constData(), W_OK) != 0)
        return Error{EACCES, QStringLiteral("这个文件是只读的,不能覆盖"), ErrorKind::ReadOnly};

    const std::int64_t newLength = st.st_size - request.length + request.bytes.size();
    const std::int64_t free = control.freeSpace(QString::fromLocal8Bit(FolderOf(native)));
    if (free < newLength + SpareRoom) {
        const QLocale c = QLocale::c();
        return Error{ENOSPC, QStringLiteral("磁盘空间不足:写回需要 %1 Bytes,文件所在的磁盘只有 %2 "
                                            "Bytes 可用")
                                 .arg(c.toString(newLength + SpareRoom), c.toString(free))};
    }

    if (st.st_nlink > 1) {
        // Through links to the file itself, which is rewritten.
        const std::unique_ptr<char, decltype(&std::free)> real(
            ::realpath(native.constData(), nullptr), &std::free);
        if (!real)
            return SystemError(errno);
        if (Result<void> done = WriteInPlace(real.get(), src.get(), st, request, control); !done)
            return done.error();
        return WriteBackWay::InPlace;
    }
    Copier copier(control, newLength);
    const Result<void> replaced = ReplaceFileWith(request.path, [&](int fd) {
        return WriteNewContent(copier, src.get(), st.st_size, fd, request);
    });
    if (!replaced)
        return replaced.error();
    return WriteBackWay::Renamed;
}

} // namespace tolvane
