// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_copier.h"

#include "base/posix_file.h"
#include "block_store/block_folder.h"
#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "text/line_ends.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

constexpr int Workers = 2;
// What each copier reads, counts and writes at a time: small enough to stay
// in the processor's cache between the three, large enough that each write
// fills the page cache in large pieces. The bytes just counted are written
// from the same buffer, which works the same on every file system (see
// docs/PERFORMANCE.md for the piece size and for copy_file_range).
constexpr std::size_t Piece = std::size_t{128} * 1024;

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
    // Blocks made and not yet told, guarded by mutex: held only until they
    // are told, so this stays small however many blocks the file has.
    std::map<std::int64_t, Copied> made;
    std::optional<Failure> failure;

    bool Cancelled() const { return cancelled || (stop && *stop); }

    void Finish(std::int64_t block, const Copied &copied, std::optional<Failure> f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        made.emplace(block, copied);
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
      m_unit(unit)
{
}

BlockCopier::~BlockCopier() = default;

QByteArray BlockCopier::BlockName(std::int64_t number) const
{
    return tolvane::BlockName(m_prefix, number);
}

void BlockCopier::Work(Shared &shared, char *buffer)
{
    while (!shared.failed && !shared.Cancelled()) {
        const std::int64_t block = shared.next.fetch_add(1);
        if (block > shared.last)
            break;
        const int fd = CreateBlockFile(m_dirFd, BlockName(block));
        if (fd < 0) {
            shared.Finish(block, Copied{}, Failure{block, errno, Stage::Creating});
            break;
        }
        const off_t start = static_cast<off_t>((block - 1) * m_blockBytes);
        Copied copied{0, 0, {}};
        std::optional<Failure> failure;
        // A failure elsewhere lets this block finish, so every block before
        // the failed one is whole; a cancel stops at once. The line ends are
        // counted on the bytes read, while they are in the cache, and the
        // same bytes are written.
        while (copied.bytes < m_blockBytes && !failure && !shared.Cancelled()) {
            const off_t offset = start + static_cast<off_t>(copied.bytes);
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(Piece, m_blockBytes - copied.bytes));
            const ssize_t got = ::pread(m_src, buffer, want, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failure = Failure{block, errno, Stage::Reading};
                break;
            }
            if (got == 0)
                break; // the end of the file
            const auto size = static_cast<std::size_t>(got);
            copied.lineEnds += CountLineEnds(buffer, size, offset, m_unit);
            if (!WriteAll(fd, buffer, size)) {
                failure = Failure{block, errno, Stage::Writing};
                break;
            }
            copied.bytes += got;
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
        m_buffer.reset(new (std::nothrow) char[Piece * Workers]);
        if (!m_buffer)
            return Outcome{0, {}, Failure{first, ENOMEM, Stage::Reading}, false};
    }
    Shared shared;
    shared.first = first;
    shared.last = last;
    shared.next = first;
    shared.stop = callbacks.stop;

    const int workers = static_cast<int>(std::min<std::int64_t>(Workers, last - first + 1));
    shared.running = workers;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        char *buffer = m_buffer.get() + static_cast<std::size_t>(i) * Piece;
        threads.emplace_back([this, &shared, buffer] { Work(shared, buffer); });
    }

    using Clock = std::chrono::steady_clock;
    auto nextProgress = Clock::now() + std::chrono::milliseconds(100);
    std::int64_t nextWhole = first;
    // Under the lock: the next block is made, whole, and no failure comes before it.
    const auto reportable = [&] {
        const auto next = shared.made.find(nextWhole);
        return next != shared.made.end() && next->second.bytes == m_blockBytes &&
               !(shared.failure && nextWhole >= shared.failure->block);
    };
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        for (;;) {
            const auto wake = std::min(nextProgress, Clock::now() + std::chrono::milliseconds(10));
            shared.changed.wait_until(lock, wake,
                                      [&] { return shared.running == 0 || reportable(); });
            // Taken before the blocks are told: with no copier left, every
            // block made is there now, and all of them are told below before
            // the round ends. (Asked after the progress report, which lets go
            // of the lock, it would end the round with the blocks finished
            // meanwhile never told.)
            const bool ended = shared.running == 0;
            while (reportable()) {
                const auto next = shared.made.find(nextWhole);
                const Copied copied = next->second;
                shared.made.erase(next);
                if (callbacks.whole) {
                    lock.unlock();
                    callbacks.whole(nextWhole, copied);
                    lock.lock();
                }
                ++nextWhole;
            }
            // Asked before the end is checked: a report that fell due while a
            // block was told about is made even if the copiers finished meanwhile.
            if (Clock::now() >= nextProgress) {
                // Moved on even with nobody to tell, or the wait above would
                // end at once from then on and spin a core the copiers need.
                if (callbacks.progress && !shared.cancelled) {
                    lock.unlock();
                    const bool goOn = callbacks.progress(doneBefore + shared.bytesCopied, total);
                    lock.lock();
                    if (!goOn)
                        shared.cancelled = true;
                }
                nextProgress = Clock::now() + std::chrono::milliseconds(100);
            }
            if (ended)
                break;
        }
    }
    for (std::thread &t : threads)
        t.join();
    return Outcome{nextWhole - first, std::move(shared.made), shared.failure, shared.Cancelled()};
}

} // namespace tolvane
