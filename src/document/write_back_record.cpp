// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/write_back_record.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

// The ending of a whole record's name. LeftRecords acts only on names with it and on hidden
// halves.
constexpr char RecordEnding[] = ".record";

QByteArray Number(std::uint64_t n)
{
    return QByteArray::number(static_cast<qulonglong>(n));
}

QByteArray Number(std::int64_t n)
{
    return QByteArray::number(static_cast<qlonglong>(n));
}

// Syncing the folder makes a rename or a new name in it last through a crash.
Result<void> SyncFolder(int folderFd)
{
    if (::fsync(folderFd) != 0)
        return SystemError(errno);
    return {};
}

// Writes `note` into a new hidden file of the folder, locked and synced, and
// gives it `name`: a kill at any point leaves the old record under `name`
// or the new one, and at most an unlocked hidden half that the next start removes.
Result<UniqueFd> WriteRecord(int folderFd, const QByteArray &name, const WriteBackNote &note)
{
    // The half is hidden and ends in .tmp, the pattern LeftRecords removes: "1f.record" is first
    // written as ".1f.record.tmp".
    const QByteArray half = '.' + name + ".tmp";
    // O_EXCL makes an existing half an EEXIST failure, which Create answers with a new name.
    UniqueFd fd(::openat(folderFd, half.constData(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return SystemError(errno);
    const QByteArray text = note.Text();
    // The lock comes before the text, so a start never reads it half written. It belongs to the
    // open file, so it stays on the record after the rename. The rename follows the fsync, so the
    // name only ever shows a whole note.
    if (::flock(fd.get(), LOCK_EX) != 0 ||
        !WriteAll(fd.get(), text.constData(), static_cast<std::size_t>(text.size())) ||
        ::fsync(fd.get()) != 0 ||
        ::renameat(folderFd, half.constData(), folderFd, name.constData()) != 0) {
        // Saved first, as unlinkat may change errno.
        const int code = errno;
        ::unlinkat(folderFd, half.constData(), 0);
        return SystemError(code);
    }
    if (Result<void> synced = SyncFolder(folderFd); !synced)
        return synced.error();
    // The returned descriptor keeps the lock for as long as it is open.
    return fd;
}

Error RecordError(const QString &folder, const Error &error)
{
    Error told = error;
    told.reason = QStringLiteral("不能在 %1 中记下写回的进度:").arg(folder) + error.reason;
    return told;
}

} // namespace

// Each key=value pair is on its own line, with byte strings in hex so any path bytes fit on one
// line. The closing "end" line is how Parse tells a whole note. A Copy note has only kind and
// copy.
QByteArray WriteBackNote::Text() const
{
    QByteArray text;
    text += "kind=" + QByteArray(kind == Kind::InPlace ? "in-place" : "copy") + '\n';
    text += "copy=" + copy.toHex() + '\n';
    if (kind == Kind::InPlace) {
        text += "file=" + file.toHex() + '\n';
        text += "device=" + Number(device) + '\n';
        text += "inode=" + Number(inode) + '\n';
        text += "size=" + Number(size) + '\n';
        text += "modified-ns=" + Number(modifiedNs) + '\n';
        text += "from=" + Number(from) + '\n';
        text += "new-size=" + Number(newSize) + '\n';
        text += "tail=" + tail.toHex() + '\n';
        text += "copy-device=" + Number(copyDevice) + '\n';
        text += "copy-inode=" + Number(copyInode) + '\n';
    }
    text += "end\n";
    return text;
}

bool WriteBackNote::Parse(const QByteArray &text, WriteBackNote *note)
{
    *note = WriteBackNote{};
    // `numbers` counts parsed numeric lines. An InPlace note needs eight: device, inode, size,
    // modified-ns, from, new-size, copy-device and copy-inode.
    bool ended = false, kind = false, copy = false;
    int numbers = 0;
    // Lines without '=' and unknown keys are passed over, and reading stops at "end".
    for (const QByteArray &line : text.split('\n')) {
        if (line == "end") {
            ended = true;
            break;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals), value = line.mid(equals + 1);
        bool ok = true;
        // A value that is no number clears `ok`, and the whole note is refused below.
        const auto unsignedValue = [&] {
            return static_cast<std::uint64_t>(value.toULongLong(&ok));
        };
        const auto signedValue = [&] { return static_cast<std::int64_t>(value.toLongLong(&ok)); };
        if (key == "kind") {
            kind = value == "copy" || value == "in-place";
            note->kind = value == "in-place" ? Kind::InPlace : Kind::Copy;
        } else if (key == "copy") {
            note->copy = QByteArray::fromHex(value);
            copy = !note->copy.isEmpty();
        } else if (key == "file") {
            note->file = QByteArray::fromHex(value);
        } else if (key == "tail") {
            note->tail = QByteArray::fromHex(value);
        } else if (key == "device") {
            note->device = unsignedValue();
        } else if (key == "inode") {
            note->inode = unsignedValue();
        } else if (key == "size") {
            note->size = signedValue();
        } else if (key == "modified-ns") {
            note->modifiedNs = signedValue();
        } else if (key == "from") {
            note->from = signedValue();
        } else if (key == "new-size") {
            note->newSize = signedValue();
        } else if (key == "copy-device") {
            note->copyDevice = unsignedValue();
        } else if (key == "copy-inode") {
            note->copyInode = unsignedValue();
        } else {
            continue;
        }
        if (!ok)
            return false;
        if (key != "kind" && key != "copy" && key != "file" && key != "tail")
            ++numbers;
    }
    if (!ended || !kind || !copy)
        return false;
    // An InPlace note also needs a file and a range that does not run backwards: from=100 with
    // new-size=80 is refused, while from=100 with new-size=100 passes.
    return note->kind == Kind::Copy || (numbers == 8 && !note->file.isEmpty() && note->from >= 0 &&
                                        note->newSize >= note->from);
}

QString WriteBackRecordFolder()
{
    // Only an absolute path counts, as the XDG base directory rules say.
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    // An empty or relative value falls back to the default.
    if (state.startsWith('/'))
        return PathFromNative(state) + QStringLiteral("/tolvane");
    return QDir::homePath() + QStringLiteral("/.local/state/tolvane");
}

Result<UniqueFd> OpenRecordFolder(const QString &folder, bool make)
{
    const QByteArray native = NativePath(folder);
    if (make) {
        // Each missing folder on the way, made this user's alone.
        for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
            const QByteArray part = slash < 0 ? native : native.left(slash);
            if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
                return SystemError(errno);
            if (slash < 0)
                break;
        }
    }
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return SystemError(errno);
    // The records name files to be rewritten or removed: no one else may write them.
    if (st.st_uid != ::geteuid())
        return Error{EPERM, QStringLiteral("文件夹 %1 不属于当前用户").arg(folder),
                     ErrorKind::UnsafeFolder};
    // Any group or other permission bit is taken away.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
        return SystemError(errno);
    return fd;
}

Result<WriteBackRecord> WriteBackRecord::Create(const QString &folder, const WriteBackNote &note)
{
    Result<UniqueFd> folderFd = OpenRecordFolder(folder, true);
    if (!folderFd)
        return RecordError(folder, folderFd.error());
    // Held while the record is made, so a start holding the folder lock to list records waits
    // until the record is whole.
    const RecordFolderLock lock(folderFd.value().get());
    for (int attempt = 0;; ++attempt) {
        // A random 64-bit number in hex names the record. A clash is retried with a new one,
        // eleven tries in all (attempts 0 to 10).
        const QByteArray name =
            QByteArray::number(QRandomGenerator::system()->generate64(), 16) + RecordEnding;
        Result<UniqueFd> fd = WriteRecord(folderFd.value().get(), name, note);
        if (fd)
            return WriteBackRecord(std::move(folderFd.value()), name, std::move(fd.value()));
        if (fd.error().code != EEXIST || attempt == 10)
            return RecordError(folder, fd.error());
    }
}

WriteBackRecord::WriteBackRecord(UniqueFd folder, QByteArray name, UniqueFd fd)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_fd(std::move(fd))
{
}

WriteBackRecord::~WriteBackRecord()
{
    // A record whose folder is not open, or one that was kept, stays where it is.
    if (m_folder.get() < 0 || m_kept)
        return;
    const RecordFolderLock lock(m_folder.get());
    ::unlinkat(m_folder.get(), m_name.constData(), 0);
}

Result<void> WriteBackRecord::Replace(const WriteBackNote &note)
{
    const RecordFolderLock lock(m_folder.get());
    // Written under the same name, so the rename puts the new note over the old one at once.
    Result<UniqueFd> fd = WriteRecord(m_folder.get(), m_name, note);
    if (!fd)
        return fd.error();
    m_fd = std::move(fd.value()); // the old one's lock goes with it
    return {};
}

RecordFolderLock::RecordFolderLock(int folderFd) : m_fd(folderFd)
{
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

RecordFolderLock::~RecordFolderLock()
{
    ::flock(m_fd, LOCK_UN);
}

std::vector<LeftRecord> LeftRecords(int folderFd)
{
    std::vector<LeftRecord> left;
    DIR *dir = ListFolder(folderFd);
    if (!dir)
        return left;
    QList<QByteArray> names;
    // All names are read before any is acted on, and the listing is closed before halves are
    // removed.
    while (const dirent *entry = ::readdir(dir))
        names.append(QByteArray(entry->d_name));
    ::closedir(dir);
    for (const QByteArray &name : names) {
        const bool half = name.startsWith('.') && name.endsWith(".tmp");
        if (!half && !name.endsWith(RecordEnding))
            continue;
        UniqueFd fd(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        // A name that cannot be opened, is no regular file or is locked by a running writer is
        // passed over. LOCK_NB makes the lock fail at once rather than wait.
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // held by a write-back that runs
        // An unlocked half was left by a writer killed before its rename.
        if (half) {
            ::unlinkat(folderFd, name.constData(), 0);
            continue;
        }
        // At most 64 KiB (1 << 16 bytes) is read. A failed read leaves the text empty, which Parse
        // refuses.
        QByteArray text(static_cast<qsizetype>(std::min<std::int64_t>(st.st_size, 1 << 16)),
                        Qt::Uninitialized);
        const std::int64_t got = ReadAll(fd.get(), 0, text.data(), text.size());
        text.truncate(static_cast<qsizetype>(std::max<std::int64_t>(got, 0)));
        LeftRecord record;
        record.name = name;
        record.fd = std::move(fd);
        record.whole = WriteBackNote::Parse(text, &record.note);
        left.push_back(std::move(record));
    }
    return left;
}

} // namespace tolvane
