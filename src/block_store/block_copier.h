// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/block_index.h"
#include "text/line_ends.h"

#include <QByteArray>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

struct stat;

namespace tolvane {

// The identity of the file `st` describes.
BlockIdentity IdentityOf(const struct stat &st);

// Called on the splitting thread with the bytes copied so far and the bytes
// to copy; returning false stops the split.
using SplitProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Copies numbered blocks of an open source file into new files of an open
// folder, counting the line ends on the way. Two copiers share the work, each
// taking the next block in turn, so the file is still read once, front to
// back, while both cores move bytes. Each copier reads a piece of its block
// into a small buffer of its own, counts the line ends there while the bytes
// are in the processor's cache, and writes the same bytes out.
class BlockCopier {
public:
    enum class Stage { Creating, Reading, Writing };
    struct Failure {
        std::int64_t block; // the block that could not be made whole
        int code;           // errno
        Stage stage;
    };
    struct Copied {
        std::int64_t bytes = 0;
        std::int64_t lineEnds = 0;
        BlockIdentity identity;
    };
    struct Outcome {
        // Blocks first, first + 1, ... told whole through Callbacks::whole.
        std::int64_t told = 0;
        // The blocks made but not told, by number: a short one at the end of
        // the file, those after a failure, those a stop left behind, and the
        // block that failed. A block that is in neither was never taken.
        std::map<std::int64_t, Copied> rest;
        std::optional<Failure> failure; // the lowest-numbered block that failed
        bool cancelled = false;
    };
    struct Callbacks {
        // Each block that is whole (a full block's size), in order, as soon as
        // it and every block before it in this round are; on the calling thread.
        std::function<void(std::int64_t block, const Copied &copied)> whole;
        // About ten times a second, on the calling thread.
        SplitProgress progress;
        // Set by anyone to stop the copy within a buffer's worth of bytes.
        const std::atomic<bool> *stop = nullptr;
    };

    BlockCopier(int src, int dirFd, QByteArray namePrefix, std::int64_t blockBytes, LineUnit unit);
    ~BlockCopier();

    // Copies blocks first..last; `doneBefore` and `total` are for the progress.
    Outcome Copy(std::int64_t first, std::int64_t last, std::int64_t doneBefore, std::int64_t total,
                 const Callbacks &callbacks);

    // The name of block `number` in the folder.
    QByteArray BlockName(std::int64_t number) const;

private:
    struct Shared;
    void Work(Shared &shared, char *buffer);

    int m_src;
    int m_dirFd;
    QByteArray m_prefix;
    std::int64_t m_blockBytes;
    LineUnit m_unit;
    std::unique_ptr<char[]> m_buffer;
};

} // namespace tolvane
