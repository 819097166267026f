// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/write_back.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "block_store/block_copier.h"
#include "block_store/block_index.h"
#include "document/write_back_attributes.h"
#include "document/write_back_record.h"

#include <QByteArray>
#include <QLocale>
#include <QRandomGenerator>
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
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace tolvane {
namespace {

// The unchanged parts go to the kernel this much at a time, so a stop and
// the progress are heard between (as fast as larger steps).
constexpr std::int64_t CopyStep = std::int64_t{4} << 20;
// Room left on the disk beyond the new file: a disk filled to its last
// byte fails the next write of every program on it.
constexpr std::int64_t SpareRoom = std::int64_t{16} << 20;

Error Cancelled()
{
    return Error{ECANCELED, QStringLiteral("已停止")};
}

Error ChangedMeanwhile()
{
    return Error{0,
                 QStringLiteral("写回期间文件已被其他程序修改过(大小、修改时间或文件本身不同),"
                                "没有写回,文件保持原样。"),
                 ErrorKind::Changed};
}

// Copies `count` bytes from byte `from` of `src` to the end of what `dst`
// holds at `to`, counting them into `done`.
class Copier {
public:
    Copier(const WriteBackControl &control, std::int64_t total) : m_control(control), m_total(total)
    {
    }

    bool stopAsked() const { return m_stoppable && m_control.stop && m_control.stop->load(); }
    // From here a stop is not heard: the file is being replaced.
    void NoMoreStops() { m_stoppable = false; }

    Result<void> Copy(int src, std::int64_t from, int dst, std::int64_t to, std::int64_t count)
    {
        while (count > 0) {
            if (stopAsked())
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
            if (stopAsked())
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
    bool m_stoppable = true;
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

// A hidden name beside `target` that nothing has now.
QByteArray CopyName(const QByteArray &target)
{
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = FolderOf(target) + "/." + target.mid(target.lastIndexOf('/') + 1) + '.';
    for (int i = 0; i < 6; ++i)
        name += Letters[QRandomGenerator::system()->bounded(int{sizeof Letters} - 1)];
    return name;
}

WriteBackNote CopyNote(const QByteArray &name)
{
    WriteBackNote note;
    note.kind = WriteBackNote::Kind::Copy;
    note.copy = name;
    return note;
}

// A new file of that name for the copy: first recorded, so that a kill
// leaves nothing the next start does not remove.
Result<UniqueFd> CreateRecordedCopy(const QByteArray &target, const QString &records,
                                    std::optional<WriteBackRecord> *record, QByteArray *name)
{
    for (int attempt = 0;; ++attempt) {
        *name = CopyName(target);
        const WriteBackNote note = CopyNote(*name);
        if (*record) {
            if (Result<void> replaced = (*record)->Replace(note); !replaced)
                return replaced.error();
        } else {
            Result<WriteBackRecord> made = WriteBackRecord::Create(records, note);
            if (!made)
                return made.error();
            record->emplace(std::move(made.value()));
        }
        UniqueFd fd(
            ::open(name->constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() >= 0)
            return fd;
        if (errno != EEXIST || attempt == 10)
            return SystemError(errno);
    }
}

// Whether the file at `target` is still as `st` measured it, just before it is replaced.
Result<void> Unchanged(const QByteArray &target, const struct stat &st)
{
    struct stat now {};
    if (::stat(target.constData(), &now) != 0 || IdentityOf(now) != IdentityOf(st) ||
        now.st_size != st.st_size)
        return ChangedMeanwhile();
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

// The file open as `file` becomes the copy open as `copy`: bytes `from` to
// `newLength` of it, rewritten in place, cut to that length and synced.
Result<void> RewriteWith(Copier &copier, int copy, int file, std::int64_t from,
                         std::int64_t newLength)
{
    if (Result<void> rewritten = copier.Copy(copy, from, file, from, newLength - from); !rewritten)
        return rewritten;
    if (::ftruncate(file, newLength) != 0 || ::fsync(file) != 0)
        return SystemError(errno);
    return {};
}

// A new file, unnamed in the file's folder until it is whole and synced,
// then renamed over the file: a kill at any point leaves the old file or
// the new one, and nothing beside it (a copy with a name only where the
// file system has no unnamed files, recorded for the next start to remove).
Result<void> WriteRenamed(const QByteArray &target, int src, const struct stat &st,
                          const WriteBackRequest &request, const WriteBackControl &control,
                          Copier &copier)
{
    std::optional<WriteBackRecord> record;
    QByteArray name; // the copy's, once it has one
    UniqueFd fd(control.unnamedCopy
                    ? ::open(FolderOf(target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                    : -1);
    if (fd.get() < 0) {
        if (control.unnamedCopy && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return SystemError(errno);
        Result<UniqueFd> named = CreateRecordedCopy(target, control.records, &record, &name);
        if (!named)
            return named.error();
        fd = std::move(named.value());
    }
    const auto fail = [&name](const Error &error) {
        if (!name.isEmpty())
            ::unlink(name.constData());
        return error;
    };
    // The new file takes the old one's owner (when allowed: as root).
    if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0 && ::geteuid() == 0)
        return fail(SystemError(errno));
    if (Result<void> written = WriteNewContent(copier, src, st.st_size, fd.get(), request);
        !written)
        return fail(written.error());
    if (Result<void> kept = CopyExtendedAttributes(src, fd.get()); !kept)
        return fail(kept.error());
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0)
        return fail(SystemError(errno));
    // The user's own file: on disk before it replaces the old one.
    if (::fsync(fd.get()) != 0)
        return fail(SystemError(errno));
    if (copier.stopAsked())
        return fail(Cancelled());
    if (Result<void> unchanged = Unchanged(target, st); !unchanged)
        return fail(unchanged.error());
    if (name.isEmpty()) {
        // Named only for the rename after: recorded first where the record
        // folder can be written, for a kill in between.
        for (int attempt = 0;; ++attempt) {
            name = CopyName(target);
            const WriteBackNote note = CopyNote(name);
            if (record)
                (void)record->Replace(note);
            else if (Result<WriteBackRecord> made = WriteBackRecord::Create(control.records, note))
                record.emplace(std::move(made.value()));
            if (LinkUnnamed(fd.get(), name.constData()))
                break;
            const int code = errno;
            name.clear();
            if (code != EEXIST || attempt == 10)
                return SystemError(code);
        }
    }
    if (::close(fd.release()) != 0)
        return fail(SystemError(errno));
    if (::rename(name.constData(), target.constData()) != 0)
        return fail(SystemError(errno));
    // The new name on disk too, so the saved file survives a crash.
    return SyncFolder(target);
}

// For a file with other names: a whole copy beside it first, recorded and
// synced, then the file itself from the block on, so every name sees the new
// content. From the moment the rewrite starts a stop is not heard, and a kill
// is finished by the next start from the copy.
Result<void> WriteInPlace(const QByteArray &target, int src, const struct stat &st,
                          const WriteBackRequest &request, const WriteBackControl &control,
                          Copier &copier)
{
    const std::int64_t newLength = st.st_size - request.length + request.bytes.size();
    std::optional<WriteBackRecord> record;
    QByteArray copyName;
    Result<UniqueFd> made = CreateRecordedCopy(target, control.records, &record, &copyName);
    if (!made)
        return made.error();
    const UniqueFd copy = std::move(made.value());
    const auto fail = [&copyName](const Error &error) {
        ::unlink(copyName.constData());
        return error;
    };
    if (!record)
        return fail(SystemError(EIO)); // made with the copy
    if (::fchmod(copy.get(), st.st_mode & 0600) != 0)
        return fail(SystemError(errno));
    if (Result<void> written = WriteNewContent(copier, src, st.st_size, copy.get(), request);
        !written)
        return fail(written.error());
    if (::fsync(copy.get()) != 0)
        return fail(SystemError(errno));
    if (Result<void> synced = SyncFolder(copyName); !synced)
        return fail(synced.error());
    if (copier.stopAsked())
        return fail(Cancelled());
    if (Result<void> unchanged = Unchanged(target, st); !unchanged)
        return fail(unchanged.error());
    struct stat copySt {};
    if (::fstat(copy.get(), &copySt) != 0)
        return fail(SystemError(errno));

    WriteBackNote note;
    note.kind = WriteBackNote::Kind::InPlace;
    note.copy = copyName;
    note.file = target;
    note.device = static_cast<std::uint64_t>(st.st_dev);
    note.inode = static_cast<std::uint64_t>(st.st_ino);
    note.size = st.st_size;
    note.modifiedNs = IdentityOf(st).modifiedNs;
    note.from = request.offset;
    note.newSize = newLength;
    note.copyDevice = static_cast<std::uint64_t>(copySt.st_dev);
    note.copyInode = static_cast<std::uint64_t>(copySt.st_ino);
    note.tail = QByteArray(
        static_cast<qsizetype>(std::min<std::int64_t>(st.st_size, WriteBackNote::TailBytes)),
        Qt::Uninitialized);
    if (ReadAll(src, st.st_size - note.tail.size(), note.tail.data(), note.tail.size()) !=
        note.tail.size())
        return fail(SystemError(errno ? errno : EIO));
    if (Result<void> recorded = record->Replace(note); !recorded)
        return fail(recorded.error());

    // From here the file is the record's to finish: half-rewritten is worse
    // than late, and a failure keeps the copy, which is whole, and its record.
    copier.NoMoreStops();
    const UniqueFd file(::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0)
        return fail(SystemError(errno));
    if (IdentityOf(opened) != IdentityOf(st) || opened.st_size != st.st_size)
        return fail(ChangedMeanwhile()); // not written: the record goes with the copy
    if (Result<void> rewritten =
            RewriteWith(copier, copy.get(), file.get(), request.offset, newLength);
        !rewritten) {
        record->Keep();
        Error told = rewritten.error();
        told.reason += QStringLiteral("\n新的完整内容保存在 ") + PathFromNative(copyName);
        return told;
    }
    ::unlink(copyName.constData());
    return SyncFolder(copyName);
}

} // namespace

Result<void> RewriteFromCopy(int copy, int file, std::int64_t from, std::int64_t newLength)
{
    const WriteBackControl control;
    Copier copier(control, newLength - from);
    return RewriteWith(copier, copy, file, from, newLength);
}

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

    // Through links to the file itself, which is replaced or rewritten.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(native.constData(), nullptr),
                                                           &std::free);
    if (!real)
        return SystemError(errno);

    // A file with other names is rewritten in place, which a rename would
    // leave on the old content; the copy made first is there meanwhile.
    const bool inPlace = st.st_nlink > 1;
    const std::int64_t newLength = st.st_size - request.length + request.bytes.size();
    const std::int64_t growth = inPlace ? std::max<std::int64_t>(newLength - st.st_size, 0) : 0;
    const std::int64_t needed = newLength + growth + SpareRoom;
    const std::int64_t free = control.freeSpace(QString::fromLocal8Bit(FolderOf(real.get())));
    if (free < needed) {
        const QLocale c = QLocale::c();
        return Error{ENOSPC, QStringLiteral("磁盘空间不足:写回需要 %1 Bytes,文件所在的磁盘只有 %2 "
                                            "Bytes 可用")
                                 .arg(c.toString(needed), c.toString(free))};
    }

    if (inPlace) {
        Copier copier(control, newLength + (newLength - request.offset));
        if (Result<void> done = WriteInPlace(real.get(), src.get(), st, request, control, copier);
            !done)
            return done.error();
        return WriteBackWay::InPlace;
    }
    Copier copier(control, newLength);
    if (Result<void> done = WriteRenamed(real.get(), src.get(), st, request, control, copier);
        !done)
        return done.error();
    return WriteBackWay::Renamed;
}

} // namespace tolvane
