// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_index.h"
#include "block_store/split_file.h"
#include "text/line_ends.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvane {

// What following finds of the file's name on the way; it goes on.
enum class FollowNews {
    Gone,       // no file has the name now; the file followed is still read while open
    Back,       // the file followed has its name again, or can be read again
    Unreadable, // the file under the name cannot be opened (the error says why)
};

// Why following ended.
enum class FollowEnd {
    Stopped,   // it was asked to
    Truncated, // the file got shorter, or the bytes before its end are no longer the ones taken
    Replaced,  // the name is another file's now (rotated, or moved over), and
               // the file followed has gained nothing for a moment
    Outgrown,  // a text read whole grew past one and a half blocks
    TooManyBlocks,
    NoFreeSpace,
    Creating, // a block file could not be made,
    Writing,  // nor written, or the last block is no longer the one written
    Reading,  // the file could not be read
};

struct FollowOutcome {
    FollowEnd end = FollowEnd::Stopped;
    std::int64_t block = 0; // the block that could not be begun or written
    Error error;
};

// Where following begins: the text taken from the file so far.
struct FollowStart {
    QString path;
    // The file it was taken from; its time is not asked, it changes as the file grows.
    BlockIdentity source;
    std::int64_t length = 0; // bytes taken
    // A text in blocks: their size, and the last of them as the index has it.
    std::int32_t blockSizeKB = 0;
    BlockEntry last;
    QByteArray prefix; // of the blocks' names; the file's usual one when empty
    // A text read whole (no blocks): the bytes it gains are handed over, up
    // to this length; past it, it is a text to cut into blocks.
    bool whole = false;
    std::int64_t wholeLimit = 0;
};

// What following tells, on the thread that follows.
struct FollowObserver {
    // Blocks that grew or began, as they are now, in order.
    std::function<void(const std::vector<BlockEntry> &blocks)> blocks;
    // The bytes a text read whole gained.
    std::function<void(const QByteArray &bytes)> appended;
    std::function<void(FollowNews news, const Error &error)> news;
    // Set by anyone to stop following soon; `wake` is a descriptor that
    // turns readable then, so that a wait for the file ends at once.
    const std::atomic<bool> *stop = nullptr;
    int wake = -1;
};

// How often the file is looked at though nothing told of a change: inotify
// does not hear of changes made on another machine (NFS, CIFS) or some FUSE
// file systems.
constexpr int FollowPollMs = 1000;

// Follows the file named `start.path` from where `start` left it: the bytes
// it gains go into the blocks (or are handed over) as they are written, and
// only they are read. Ends when stopped, when the file is cut short or
// replaced under its name (its blocks no longer match it), or on a failure.
// The file open is read to its end first: its writer may not have moved on
// to the new file yet, and a name that is gone leaves the file still read.
FollowOutcome FollowFile(const FollowStart &start, const SplitEnvironment &env, LineUnit unit,
                         const FollowObserver &observer);

} // namespace tolvane
