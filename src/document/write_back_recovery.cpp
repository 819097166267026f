// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/write_back_recovery.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "document/write_back.h"
#include "document/write_back_record.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tolvane {
namespace {

QByteArray FolderOf(const QByteArray &file)
{
    const qsizetype slash = file.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : file.left(slash);
}

void SyncFolderOf(const QByteArray &file)
{
    const UniqueFd folder(::open(FolderOf(file).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
}

std::int64_t ModifiedNs(const struct stat &st)
{
    return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// The last `count` bytes before byte `end` of `fd`; short where it cannot be read.
QByteArray BytesBefore(int fd, std::int64_t end, std::int64_t count)
{
    count = std::min(count, end);
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    const std::int64_t got = ReadAll(fd, end - count, bytes.data(), count);
    bytes.truncate(static_cast<qsizetype>(std::max<std::int64_t>(got, 0)));
    return bytes;
}

// Whether the file open as `file` (measured as `st`) is the one `note`
// names, as its rewrite from `copy` can leave it: the same file, changed no
// earlier than the rewrite began, of a length the rewrite passes through
// (the old one, the new one, or between while it grows), and ending as the
// rewrite leaves it: in the new content's bytes before that length, or in
// the old last bytes. Another program that appended to it after the kill
// changes its end; one that replaced it changes its inode.
bool AsTheRewriteLeavesIt(int file, const struct stat &st, int copy, const WriteBackNote &note)
{
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != note.device ||
        static_cast<std::uint64_t>(st.st_ino) != note.inode || ModifiedNs(st) < note.modifiedNs)
        return false;
    const std::int64_t size = st.st_size;
    if (size != note.size && size != note.newSize && !(note.size < size && size < note.newSize))
        return false;
    const QByteArray end = BytesBefore(file, size, WriteBackNote::TailBytes);
    if (size == note.size && end == note.tail)
        return true;
    return end.size() == std::min<std::int64_t>(size, WriteBackNote::TailBytes) &&
           end == BytesBefore(copy, size, end.size());
}

// The copy as the write-back synced it: the file it made, of the new length.
bool WholeCopy(const struct stat &st, const WriteBackNote &note)
{
    return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == note.copyDevice &&
           static_cast<std::uint64_t>(st.st_ino) == note.copyInode && st.st_size == note.newSize;
}

// A record of a new copy with a name, which never took its file's place.
void RemoveCopy(const WriteBackNote &note)
{
    struct stat st {};
    // Only what the write-back made: a regular file of this user, with no other name.
    if (::lstat(note.copy.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && st.st_nlink == 1) {
        ::unlink(note.copy.constData());
        SyncFolderOf(note.copy);
    }
}

// A record of a rewrite in place: finished when the file is as the rewrite
// leaves it; whether the record is done with.
bool FinishRewrite(const WriteBackNote &note, InterruptedWriteBacks *told)
{
    const QString file = PathFromNative(note.file), copyName = PathFromNative(note.copy);
    const UniqueFd copy(::open(note.copy.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat copySt {};
    if (copy.get() < 0 || ::fstat(copy.get(), &copySt) != 0 || !WholeCopy(copySt, note)) {
        // The copy is removed only after the file is whole and synced: without
        // it, the rewrite ended (or the user took the copy away).
        if (copy.get() >= 0)
            told->kept.push_back({file, copyName, QStringLiteral("保存的新内容不完整")});
        return copy.get() < 0;
    }
    const UniqueFd target(::open(note.file.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (target.get() < 0 || ::fstat(target.get(), &st) != 0 ||
        !AsTheRewriteLeavesIt(target.get(), st, copy.get(), note)) {
        told->kept.push_back(
            {file, copyName, QStringLiteral("文件在写回中断之后已被修改、移走或替换")});
        return false;
    }
    if (const Result<void> done =
            RewriteFromCopy(copy.get(), target.get(), note.from, note.newSize);
        !done) {
        told->kept.push_back({file, copyName, done.error().reason});
        return false;
    }
    ::unlink(note.copy.constData());
    SyncFolderOf(note.copy);
    told->finished.push_back(file);
    return true;
}

} // namespace

InterruptedWriteBacks FinishInterruptedWriteBacks(const QString &folder)
{
    InterruptedWriteBacks told;
    const Result<UniqueFd> folderFd = OpenRecordFolder(folder, false);
    if (!folderFd)
        return told; // none was ever written
    const RecordFolderLock lock(folderFd.value().get());
    for (LeftRecord &record : LeftRecords(folderFd.value().get())) {
        // A record cut short was written before anything it covers began.
        bool done = true;
        if (record.whole && record.note.kind == WriteBackNote::Kind::Copy)
            RemoveCopy(record.note);
        else if (record.whole)
            done = FinishRewrite(record.note, &told);
        if (done)
            ::unlinkat(folderFd.value().get(), record.name.constData(), 0);
    }
    return told;
}

} // namespace tolvane
