// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_copier.h"

#include "block_store/paths.h"
#include "block_store/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace tolvane {

namespace {

constexpr int Workers = 2;
// Two shares of this make one 512 KiB block: more gains nothing measurable
// here and only costs memory for big blocks.
constexpr std::size_t MaxChunk = 256 * 1024;
// What each copier reads at a time to count line ends: small enough to stay
// in the processor's cache.
constexpr std::size_t CountPiece = 64 * 1024;

// Creates a block file afresh, never writing through whatever sat under its
// name before (an old block, or a link someone planted): that is removed first.
int CreateBlock(int dirFd, const QByteArray &name)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dirFd, name.constData(), flags, 0600);
    if (fd < 0 && errno == EEXIST && ::unlinkat(dirFd, name.constData(), 0) == 0)
        fd = ::openat(dirFd, name.constData(), flags, 0600);
    return fd;
}

} // namespace

BlockIdentity IdentityOf(const struct stat &st)
{
    return BlockIdentity{static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino),
                         std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

struct BlockCopier::Shared {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> bytesCopied{0};
    std::atomic<bool> failed{false};    // take no new block
    std::atomic<bool> cancelled{false}; // leave the current one too
    const std::atomic<bool> *stop = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::vector<Copied> blocks; // guarded by mutex
    std::vector<bool> complete; // guarded by mutex
    std::optional<Failure> failure;

    bool Cancelled() const { return cancelled || (stop && *stop); }

    void Finish(std::int64_t block, const Copied &copied, std::optional<Failure> f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto slot = static_cast<std::size_t>(block - first);
        blocks[slot] = copied;
        complete[slot] = true;
        if (f && (!failure || f->block < failure->block))
            failure = f;
        if (f)
            failed = true;
        // The first block is told at once; later ones are picked up every few
        // milliseconds, which spares thousands of wake-ups on two busy cores.
        if (block == first || f)
            changed.notify_all();
    }
};

BlockCopier::BlockCopier(int src, int dirFd, QByteArray namePrefix, std::int64_t blockBytes,
                         LineUnit unit)
    : m_src(src), m_dirFd(dirFd), m_prefix(std::move(namePrefix)), m_blockBytes(blockBytes),
      m_unit(unit), m_chunk(std::min(MaxChunk, static_cast<std::size_t>(blockBytes) / Workers))
{
}

BlockCopier::~BlockCopier() = default;

QByteArray BlockCopier::BlockName(std::int64_t number) const
{
    return tolvane::BlockName(m_prefix, number);
}

void BlockCopier::Work(Shared &shared, char *buffer)
{
    const auto size = static_cast<std::size_t>(m_blockBytes);
    while (!shared.failed && !shared.Cancelled()) {
        const std::int64_t block = shared.next.fetch_add(1);
        if (block > shared.last)
            break;
        const int fd = CreateBlock(m_dirFd, BlockName(block));
        if (fd < 0) {
            shared.Finish(block, Copied{}, Failure{block, errno, Stage::Creating});
            break;
        }
        off_t offset = static_cast<off_t>((block - 1) * m_blockBytes);
        Copied copied{0, 0, {}};
        std::optional<Failure> failure;
        // A failure elsewhere lets this block finish, so every block before
        // the failed one is whole; a cancel stops at once.
        while (copied.bytes < m_blockBytes && !failure && !shared.Cancelled()) {
            const std::size_t want =
                std::min(m_chunk, size - static_cast<std::size_t>(copied.bytes));
            // The line ends are counted on bytes read into a small buffer,
            // which stays in the processor's cache; the copy itself is the
            // kernel's, where it can, as the bytes are in the page cache now.
            std::size_t counted = 0;
            while (counted < want) {
                const ssize_t got = ::pread(m_src, buffer, std::min(CountPiece, want - counted),
                                            offset + static_cast<off_t>(counted));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0) {
                    failure = Failure{block, errno, Stage::Reading};
                    break;
                }
                if (got == 0)
                    break; // the end of the file
                copied.lineEnds += CountLineEnds(buffer, static_cast<std::size_t>(got),
                                                 offset + static_cast<off_t>(counted), m_unit);
                counted += static_cast<std::size_t>(got);
            }
            if (failure)
                continue;
            const std::size_t moved = Move(fd, offset, counted, buffer, &failure, block);
            copied.bytes += static_cast<std::int64_t>(moved);
            offset += static_cast<off_t>(moved);
            shared.bytesCopied += static_cast<std::int64_t>(moved);
            if (moved < want)
                break; // the end of the file (or a failure)
        }
        struct stat st {};
        if (!failure && ::fstat(fd, &st) == 0)
            copied.identity = IdentityOf(st);
        if (::close(fd) != 0 && !failure)
            failure = Failure{block, errno, Stage::Writing};
        const bool ended = copied.bytes < m_blockBytes;
        shared.Finish(block, copied, failure);
        if (failure || ended)
            break; // an end of the file here: every later block is past it
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    --shared.running;
    shared.changed.notify_all();
}

std::size_t BlockCopier::Move(int fd, off_t offset, std::size_t size, char *buffer,
                              std::optional<Failure> *failure, std::int64_t block)
{
    std::size_t moved = 0;
    while (moved < size) {
        if (m_kernelCopy) {
            loff_t in = offset + static_cast<off_t>(moved);
            const ssize_t n = ::copy_file_range(m_src, &in, fd, nullptr, size - moved, 0);
            if (n > 0) {
                moved += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0)
                return moved; // the file got shorter
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                *failure = Failure{block, errno, Stage::Writing};
                return moved;
            }
            m_kernelCopy = false; // another file system, or no such call: through the buffer
        }
        const ssize_t got = ::pread(m_src, buffer, std::min(CountPiece, size - moved),
                                    offset + static_cast<off_t>(moved));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                *failure = Failure{block, errno, Stage::Reading};
            return moved;
        }
        if (!WriteAll(fd, buffer, static_cast<std::size_t>(got))) {
            *failure = Failure{block, errno, Stage::Writing};
            return moved;
        }
        moved += static_cast<std::size_t>(got);
    }
    return moved;
}

BlockCopier::Outcome BlockCopier::Copy(std::int64_t first, std::int64_t last,
                                       std::int64_t doneBefore, std::int64_t total,
                                       const Callbacks &callbacks)
{
    if (!m_buffer) {
        m_buffer.reset(new (std::nothrow) char[CountPiece * Workers]);
        if (!m_buffer)
            return Outcome{{}, Failure{first, ENOMEM, Stage::Reading}, false};
    }
    Shared shared;
    shared.first = first;
    shared.last = last;
    shared.next = first;
    shared.stop = callbacks.stop;
    shared.blocks.assign(static_cast<std::size_t>(last - first + 1), Copied{});
    shared.complete.assign(shared.blocks.size(), false);

    const int workers = static_cast<int>(std::min<std::int64_t>(Workers, last - first + 1));
    shared.running = workers;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        char *buffer = m_buffer.get() + static_cast<std::size_t>(i) * CountPiece;
        threads.emplace_back([this, &shared, buffer] { Work(shared, buffer); });
    }

    using Clock = std::chrono::steady_clock;
    auto nextProgress = Clock::now() + std::chrono::milliseconds(100);
    std::int64_t nextWhole = first;
    // Under the lock: the next block is whole and no failure comes before it.
    const auto reportable = [&] {
        if (nextWhole > last || !shared.complete[static_cast<std::size_t>(nextWhole - first)])
            return false;
        return shared.blocks[static_cast<std::size_t>(nextWhole - first)].bytes == m_blockBytes &&
               !(shared.failure && nextWhole >= shared.failure->block);
    };
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        for (;;) {
            const auto wake = std::min(nextProgress, Clock::now() + std::chrono::milliseconds(10));
            shared.changed.wait_until(lock, wake,
                                      [&] { return shared.running == 0 || reportable(); });
            while (reportable()) {
                const Copied copied = shared.blocks[static_cast<std::size_t>(nextWhole - first)];
                if (callbacks.whole) {
                    lock.unlock();
                    callbacks.whole(nextWhole, copied);
                    lock.lock();
                }
                ++nextWhole;
            }
            // Asked before the end is checked: a report that fell due while a
            // block was told about is made even if the copiers finished meanwhile.
            if (callbacks.progress && Clock::now() >= nextProgress && !shared.cancelled) {
                lock.unlock();
                const bool goOn = callbacks.progress(doneBefore + shared.bytesCopied, total);
                lock.lock();
                if (!goOn)
                    shared.cancelled = true;
                nextProgress = Clock::now() + std::chrono::milliseconds(100);
            }
            if (shared.running == 0)
                break;
        }
    }
    for (std::thread &t : threads)
        t.join();
    return Outcome{std::move(shared.blocks), shared.failure, shared.Cancelled()};
}

} // namespace tolvane
