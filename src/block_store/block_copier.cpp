#include "block_store/block_copier.h"

#include "block_store/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr int Workers = 2;

bool KernelCopyRefused(int code)
{
    return code == EXDEV || code == ENOSYS || code == EINVAL || code == EOPNOTSUPP;
}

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

struct BlockCopier::Shared {
    std::int64_t last = 0;
    std::int64_t first = 0;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> copied{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> kernelCopy{true};
    std::vector<std::int64_t> bytes; // one slot per block, each written by one worker

    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    std::optional<Failure> failure;

    void Fail(Failure f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure || f.block < failure->block)
            failure = f;
        stop = true;
    }
};

BlockCopier::BlockCopier(int src, int dirFd, QByteArray namePrefix, std::int64_t blockBytes)
    : m_src(src), m_dirFd(dirFd), m_prefix(std::move(namePrefix)), m_blockBytes(blockBytes)
{
}

BlockCopier::~BlockCopier() = default;

QByteArray BlockCopier::BlockName(std::int64_t number) const
{
    return m_prefix + QByteArray::number(static_cast<qlonglong>(number));
}

void BlockCopier::Work(Shared &shared, int worker)
{
    const auto size = static_cast<std::size_t>(m_blockBytes);
    // In the fallback each copier has half of the one buffer.
    const std::size_t half = size / Workers;
    while (!shared.stop) {
        const std::int64_t block = shared.next.fetch_add(1);
        if (block > shared.last)
            break;
        const QByteArray name = BlockName(block);
        const int fd = CreateBlock(m_dirFd, name);
        if (fd < 0) {
            shared.Fail({block, errno, true});
            break;
        }
        off_t offset = static_cast<off_t>((block - 1) * m_blockBytes);
        std::size_t done = 0;
        int error = 0;
        while (done < size && error == 0) {
            ssize_t moved;
            if (shared.kernelCopy) {
                loff_t in = offset;
                moved = ::copy_file_range(m_src, &in, fd, nullptr, size - done, 0);
                if (moved < 0 && KernelCopyRefused(errno)) {
                    shared.kernelCopy = false;
                    continue;
                }
            } else {
                std::call_once(m_bufferOnce, [&] { m_buffer.reset(new (std::nothrow) char[size + 1]); });
                if (!m_buffer) {
                    error = ENOMEM;
                    continue;
                }
                char *buffer = m_buffer.get() + static_cast<std::size_t>(worker) * half;
                const std::size_t want = std::min(half, size - done);
                moved = ::pread(m_src, buffer, want, offset);
                if (moved > 0 && !WriteAll(fd, buffer, static_cast<std::size_t>(moved)))
                    moved = -1;
            }
            if (moved < 0) {
                if (errno != EINTR)
                    error = errno;
                continue;
            }
            if (moved == 0)
                break; // the end of the file
            done += static_cast<std::size_t>(moved);
            offset += moved;
            shared.copied += moved;
        }
        if (::close(fd) != 0 && error == 0)
            error = errno;
        shared.bytes[static_cast<std::size_t>(block - shared.first)] = static_cast<std::int64_t>(done);
        if (error != 0) {
            shared.Fail({block, error, false});
            break;
        }
        if (done < size)
            break; // the file ended here: every later block is past its end
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    --shared.running;
    shared.finished.notify_all();
}

BlockCopier::Outcome BlockCopier::Copy(std::int64_t first, std::int64_t last,
                                       std::int64_t doneBefore, std::int64_t total,
                                       const SplitProgress &progress)
{
    Shared shared;
    shared.first = first;
    shared.last = last;
    shared.next = first;
    shared.kernelCopy = m_kernelCopy;
    shared.bytes.assign(static_cast<std::size_t>(last - first + 1), NotCreated);

    const int workers = static_cast<int>(std::min<std::int64_t>(Workers, last - first + 1));
    shared.running = workers;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back([this, &shared, i] { Work(shared, i); });

    bool cancelled = false;
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        while (shared.running > 0) {
            if (shared.finished.wait_for(lock, std::chrono::milliseconds(100),
                                         [&] { return shared.running == 0; }))
                break;
            if (progress && !cancelled) {
                lock.unlock();
                if (!progress(doneBefore + shared.copied, total)) {
                    cancelled = true;
                    shared.stop = true;
                }
                lock.lock();
            }
        }
    }
    for (std::thread &t : threads)
        t.join();
    m_kernelCopy = shared.kernelCopy;
    return Outcome{std::move(shared.bytes), shared.failure, cancelled};
}
