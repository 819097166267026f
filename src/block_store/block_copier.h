#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Called about ten times a second on the splitting thread with the bytes
// copied so far and the bytes to copy; returning false stops the split.
using SplitProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Copies numbered blocks of an open source file into new files of an open
// folder. Two copiers share the work, each taking the next block in turn, so
// the file is still read once, front to back, while both cores move bytes.
class BlockCopier {
public:
    struct Failure {
        std::int64_t block; // the block that could not be written
        int code;           // errno
        bool creating;      // false: while copying into it
    };
    struct Outcome {
        // Bytes in each block first..last, NotCreated for one that was never made.
        std::vector<std::int64_t> bytes;
        std::optional<Failure> failure;  // the lowest-numbered block that failed
        bool cancelled = false;
    };

    static constexpr std::int64_t NotCreated = -1;

    BlockCopier(int src, int dirFd, QByteArray namePrefix, std::int64_t blockBytes);
    ~BlockCopier();

    Outcome Copy(std::int64_t first, std::int64_t last, std::int64_t doneBefore,
                 std::int64_t total, const SplitProgress &progress);

    // The name of block `number` in the folder.
    QByteArray BlockName(std::int64_t number) const;

private:
    struct Shared;
    void Work(Shared &shared, int worker);

    int m_src;
    int m_dirFd;
    QByteArray m_prefix;
    std::int64_t m_blockBytes;
    std::once_flag m_bufferOnce;
    std::unique_ptr<char[]> m_buffer; // only when the kernel will not copy for us
    bool m_kernelCopy = true;
};
