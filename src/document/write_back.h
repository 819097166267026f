// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_index.h"
#include "block_store/free_space.h"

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
    // then the file was rewritten from the block on, in place.
    InPlace,
};

struct WriteBackControl {
    // Set by anyone to stop: the file is then left as it was.
    const std::atomic<bool> *stop = nullptr;
    // Bytes written so far and in all, now and then.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    FreeSpaceQuery freeSpace = GetFreeSpace;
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
// kernel where it can (copy_file_range). Stopped or failed at any point, the
// file is as it was and nothing is left beside it (an error with ECANCELED
// when stopped); a failure of the last step of InPlace keeps the whole new
// copy beside the file and names it.
Result<WriteBackWay> WriteBack(const WriteBackRequest &request, const WriteBackControl &control);

} // namespace tolvane
