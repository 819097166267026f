// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "base/posix_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace tolvane {

// What a write-back may leave behind if the program is killed, written down
// before it can be left: the next start acts on it (FinishInterruptedWriteBacks).
struct WriteBackNote {
    enum class Kind {
        // A new copy with a name beside the file, not yet in the file's place:
        // removed at the next start.
        Copy,
        // The file is being rewritten in place from `copy`, whole and synced:
        // the next start finishes the rewrite.
        InPlace,
    };
    static constexpr int TailBytes = 64;

    Kind kind = Kind::Copy;
    QByteArray copy; // the copy's path, in the system's bytes
    // InPlace: the file and what it was before its rewrite began, and what
    // the rewrite makes of it: bytes `from` to `newSize` of the copy.
    QByteArray file;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t from = 0;
    std::int64_t newSize = 0;
    QByteArray tail; // the file's last bytes before the rewrite (up to TailBytes)
    // InPlace: the copy's own identity, so another file put in its name is not taken for it.
    std::uint64_t copyDevice = 0;
    std::uint64_t copyInode = 0;

    QByteArray Text() const;
    // False where `text` is not a whole note (a record cut short by a kill).
    static bool Parse(const QByteArray &text, WriteBackNote *note);
};

// The folder of records that must outlive a reboot (a /tmp on tmpfs does
// not): $XDG_STATE_HOME/tolvane, by default ~/.local/state/tolvane.
QString WriteBackRecordFolder();

// One write-back's record: a small file in the record folder (mode 0700),
// locked (flock) by its writer for as long as the write-back runs, so that a
// start meanwhile leaves it alone. Each change is synced before the work it
// covers begins. Gone from the folder when the object is destroyed, unless
// Keep() was called.
class WriteBackRecord {
public:
    // Writes `note` as a new record in `folder`, made where missing.
    static Result<WriteBackRecord> Create(const QString &folder, const WriteBackNote &note);

    WriteBackRecord(WriteBackRecord &&) noexcept = default;
    WriteBackRecord &operator=(WriteBackRecord &&) = delete;
    WriteBackRecord(const WriteBackRecord &) = delete;
    WriteBackRecord &operator=(const WriteBackRecord &) = delete;
    ~WriteBackRecord();

    // The record becomes `note`, at once: a kill meanwhile leaves the old one or the new one.
    Result<void> Replace(const WriteBackNote &note);
    // What it covers is left for the next start: the record stays.
    void Keep() { m_kept = true; }

private:
    WriteBackRecord(UniqueFd folder, QByteArray name, UniqueFd fd);

    UniqueFd m_folder;
    QByteArray m_name; // in the folder
    UniqueFd m_fd;     // locked
    bool m_kept = false;
};

// Held while records are made, replaced, removed or read, so that a start
// never reads one half-replaced.
class RecordFolderLock {
public:
    explicit RecordFolderLock(int folderFd);
    ~RecordFolderLock();
    RecordFolderLock(const RecordFolderLock &) = delete;
    RecordFolderLock &operator=(const RecordFolderLock &) = delete;

private:
    int m_fd;
};

// A record that no running write-back holds, locked for the caller.
struct LeftRecord {
    QByteArray name; // in the folder
    UniqueFd fd;
    bool whole = false; // false: cut short by a kill before anything it covers began
    WriteBackNote note;
};

// The records in the open folder `folderFd` that their writers left; the
// caller holds the folder's lock. Leftover halves of replaced records are
// removed.
std::vector<LeftRecord> LeftRecords(int folderFd);

// The folder at `folder`, open, or an error; made (mode 0700) when `make`.
Result<UniqueFd> OpenRecordFolder(const QString &folder, bool make);

} // namespace tolvane
