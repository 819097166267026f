// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_index.h"
#include "block_store/free_space.h"
#include "document/write_back_record.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace tolvane {

// An edited block, to be written back into the file it was cut from.
struct WriteBackRequest {
    QString path;            // the file
    std::int64_t offset = 0; // where the block begins in it
    std::int64_t length = 0; // the block's bytes there now
    QByteArray bytes;        // what the block is to become
};

// How the new content took the old one's place.
enum class WriteBackWay {
    // A new file, written beside the old one and synced, was renamed over it.
    Renamed,
    // The file has other names (hard links), which a rename would leave on
    // the old content: a whole copy was written beside it and synced first,
    // and recorded, then the file was rewritten from the block on, in place.
    InPlace,
};

struct WriteBackControl {
    // Set by anyone to stop: the file is then left as it was. Once the file
    // is being replaced (renamed over, or rewritten in place) a stop is not
    // heard: the write-back ends whole and new.
    const std::atomic<bool> *stop = nullptr;
    // Bytes written so far and in all, now and then.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    FreeSpaceQuery freeSpace = GetFreeSpace;
    // Where what a kill could leave behind is recorded for the next start.
    QString records = WriteBackRecordFolder();
    // False: the new file has a name from the start, as where the file
    // system has no unnamed files (O_TMPFILE); for tests.
    bool unnamedCopy = true;
};

// Whether `a` and `b` name the same file: one path, a link to it, another
// hard link, a relative name. False when either is not there.
bool SameFile(const QString &a, const QString &b);
// Whether `path` names the file `identity` was taken of (its device and inode).
bool NamesFile(const QString &path, const BlockIdentity &identity);

// Whether the file at `path` is still the one measured as `identity` and
// `length`: no other program has written it, truncated it or put another
// file in its place.
bool StillAsMeasured(const QString &path, const BlockIdentity &identity, std::int64_t length);

// The file at `path` becomes its bytes before the block, the block's new
// bytes and its bytes after the block. The unchanged parts are copied by the
// kernel where it can (copy_file_range); the file keeps its owner,
// permissions and extended attributes (its access control list among them).
// Stopped or failed before the file is replaced, the file is as it was and
// nothing is left beside it (an error with ECANCELED when stopped; of kind
// Changed when another program changed the file meanwhile). Killed at any
// point, the file is old or new under every name, and what is left beside
// it is recorded in `control.records` for the next start
// (FinishInterruptedWriteBacks). A failure while InPlace rewrites the file
// keeps the whole new copy beside it and names it.
Result<WriteBackWay> WriteBack(const WriteBackRequest &request, const WriteBackControl &control);

// The file open as `file` becomes the copy open as `copy`: its bytes from
// `from` to `newLength` are written in place, the file cut to that length and synced.
Result<void> RewriteFromCopy(int copy, int file, std::int64_t from, std::int64_t newLength);

} // namespace tolvane
