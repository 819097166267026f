// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_copier.h"
#include "block_store/block_index.h"
#include "block_store/free_space.h"
#include "text/line_ends.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvane {

// The block number is 16-bit wide on disk names and buttons alike.
constexpr std::int64_t MaxBlocks = 32767;
// The largest block size in KB whose size in bytes still fits 32 bits.
constexpr std::int32_t MaxBlockSizeKB = 2097151;

struct SplitEnvironment {
    QString tempDir;          // ends in '/'
    FreeSpaceQuery freeSpace; // free bytes where the block folder lives
};

// The real temporary directory and file system.
SplitEnvironment SystemSplitEnvironment();

// What a split tells while it runs, on the threads that run it, one at a time.
struct SplitObserver {
    // The file was measured and fits: blocks are about to be written. For a
    // compressed file: its text is long enough to be cut into blocks (its
    // length is not known yet; 0 is told), and blocks follow.
    std::function<void(std::int64_t length)> started;
    // A block file is whole and closed, in order from block 1.
    std::function<void(const BlockEntry &block)> blockReady;
    // About ten times a second; returning false stops the split.
    SplitProgress progress;
    // Set by anyone to stop the split soon.
    const std::atomic<bool> *stop = nullptr;
    // Asked once the block folder is open, before any block is written: the
    // prefix of the blocks' names (without it, the usual one of the file);
    // an error refuses the split.
    std::function<Result<QByteArray>()> claim;
};

enum class SplitFailure {
    None,
    BlockSize,     // outside 1..MaxBlockSizeKB
    TempDir,       // the temporary directory is missing or not a directory
    NoFreeSpace,   // the file is not smaller than the free space
    TooManyBlocks, // more than MaxBlocks would be needed
    Folder,        // the block folder cannot be made or is not safe to use
    InUse,         // the names of the blocks cannot be claimed
    Source,        // the file cannot be opened or is not a regular file
    Reading,       // reading the file failed part-way
    CreatingBlock,
    WritingBlock,
    Cancelled,
    Shrunk, // the file got shorter than it was measured while it was split
    // A compressed file's data is corrupt, cut short or fails its checksum
    // (error.kind says which); the text before it is kept in blocks.
    Unpacking,
};

struct SplitOutcome {
    SplitFailure failure = SplitFailure::None;
    std::int64_t length = 0;       // of the file when it was measured
    std::int64_t blocks = 0;       // blocks reported ready, also when the split failed part-way
    std::int64_t blocksNeeded = 0; // with TooManyBlocks
    // With Reading, CreatingBlock, WritingBlock, Shrunk and Unpacking; with
    // NoFreeSpace and TooManyBlocks, the block a compressed file's text
    // could not go on into (0 when it was known to not fit before any was written).
    std::int64_t failedBlock = 0;
    std::int64_t shrunkTo = 0; // with Shrunk: the file's length when the split ended
    double seconds = 0;        // the time the split took
    Error error;               // the system's reason, where there is one
    BlockIdentity source;      // the file split, as it was opened (a plain file's)
    QByteArray prefix;         // of the blocks' names, once the folder is open

    // A compressed file's only. `length` is then the length of its text (as
    // far as it was unpacked, when the unpacking stopped early).
    std::int64_t packedLength = 0; // of the compressed file; 0 for a plain one
    bool whole = false;            // the text came to under one and a half blocks: read it whole
    std::int64_t trailingBytes =
        0; // after the compressed data and not of it (zeros aside): ignored
    // With Unpacking and a checksum that does not match: the first block
    // holding text the checksum covers (the failing gzip member's, zstd or lz4
    // frame's), from which on the text may be wrong, up to `failedBlock`; 0
    // where the format cannot tell.
    std::int64_t suspectFrom = 0;

    bool ok() const { return failure == SplitFailure::None; }
};

// Cuts the file at `path` into blocks of `fileSizeKB` KB in the block folder
// of `env.tempDir`, counting the line ends of each block in `unit`. Blocks are
// reported ready, in order, as they are done.
//
// `keep`: blocks 1, 2, ... already cut from this very content (the file was
// changed after them only), which stay as they are: the split goes on after
// them, and tells only the blocks it writes.
SplitOutcome SplitFile(const QString &path, std::int32_t fileSizeKB, const SplitEnvironment &env,
                       LineUnit unit = LineUnit::Byte, const SplitObserver &observer = {},
                       const std::vector<BlockEntry> &keep = {});

// Why the temporary directory cannot take blocks: missing, or not a folder.
Result<void> CheckTempDir(const QString &tempDir);

// ceil(length / blockBytes) without overflow.
std::int64_t BlockCount(std::int64_t length, std::int64_t blockBytes);

// The smallest block size in KB that cuts `length` bytes into MaxBlocks or fewer.
std::int64_t SmallestFittingBlockKB(std::int64_t length);

} // namespace tolvane
