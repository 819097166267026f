#pragma once

#include "block_store/block_copier.h"
#include "block_store/free_space.h"
#include "block_store/status_line.h"

#include <QString>

#include <cstdint>

// The block number is 16-bit wide on disk names and buttons alike.
constexpr std::int64_t MaxBlocks = 32767;
// The largest block size in KB whose size in bytes still fits 32 bits.
constexpr std::int32_t MaxBlockSizeKB = 2097151;

struct SplitEnvironment {
    QString tempDir;          // ends in '/'
    FreeSpaceQuery freeSpace; // free bytes where the block folder lives
    SplitProgress progress = {}; // optional
};

// The real temporary directory and file system.
SplitEnvironment SystemSplitEnvironment();

struct SplitResult {
    bool ok = false;
    std::int64_t blocks = 0; // blocks written, also when the split failed part-way
    QString warning;         // what the user must be told; empty when nothing
    bool cancelled = false;  // stopped by the progress callback
};

// Cuts the file at `path` into blocks of `fileSizeKB` KB in the block folder,
// reporting its size and the time taken on `lblState`.
SplitResult SplitFile(const QString &path, StatusLine &lblState, std::int32_t fileSizeKB,
                      const SplitEnvironment &env);

// ceil(length / blockBytes) without overflow.
std::int64_t BlockCount(std::int64_t length, std::int64_t blockBytes);
