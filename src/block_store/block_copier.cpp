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
            const ssize_t got = ::pread(m_src, buffer, want, offset);
            if (got < 0) {
                if (errno != EINTR)
                    failure = Failure{block, errno, Stage::Reading};
                continue;
            }
            if (got == 0)
                break; // the end of the file
            const auto bytes = static_cast<std::size_t>(got);
            copied.lineEnds += CountLineEnds(buffer, bytes, offset, m_unit);
            if (!WriteAll(fd, buffer, bytes)) {
                failure = Failure{block, errno, Stage::Writing};
                continue;
            }
            copied.bytes += got;
            offset += got;
            shared.bytesCopied += got;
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

BlockCopier::Outcome BlockCopier::Copy(std::int64_t first, std::int64_t last,
                                       std::int64_t doneBefore, std::int64_t total,
                                       const Callbacks &callbacks)
{
    if (!m_buffer) {
        m_buffer.reset(new (std::nothrow) char[m_chunk * Workers]);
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
        char *buffer = m_buffer.get() + static_cast<std::size_t>(i) * m_chunk;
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
