// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/follow_file.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "block_store/block_appender.h"
#include "block_store/block_copier.h"
#include "block_store/block_folder.h"
#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "block_store/free_space.h"
#include "block_store/split_file.h"
#include "text/line_ends.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// The bytes just before the end taken, compared with the file's own before
// more is taken: a file cut short and written again past that end, between
// two looks, is not taken for one that grew.
constexpr std::int64_t GuardSize = 64;
// Read and written at a time; a small part of a block, as the split's.
constexpr std::int64_t PieceSize = std::int64_t{128} * 1024;
// A follower this far behind (a writer faster than one thread copies, or a
// file that grew while it was not followed) takes the whole blocks there
// are as a split does, on two threads, each told as it is whole; up to the
// second bound at a time, after which the file and the free space are looked
// at again.
constexpr std::int64_t WholeBlocksFrom = std::int64_t{1} << 20;
constexpr std::int64_t WholeBlocksAtOnce = std::int64_t{64} << 20;
// A writer goes on writing into a log renamed away until it opens the name
// again (on the rotation's signal, or at its next line); what it writes there
// is still the text followed. The new file is taken once the old one has
// gained nothing for this long: one poll, so that where inotify hears
// nothing the old file is still looked at once after its last growth, and a
// rotation is seen about as late as a change of a file nobody tells of.
constexpr std::chrono::milliseconds RotationQuiet{FollowPollMs};

bool SameFile(const struct stat &st, const BlockIdentity &file)
{
    return static_cast<std::uint64_t>(st.st_dev) == file.device &&
           static_cast<std::uint64_t>(st.st_ino) == file.inode;
}

// Tells of changes to the file and to its folder (a name made, moved or
// removed there) through inotify; without it, the wait is the poll's.
class ChangeWatch {
public:
    explicit ChangeWatch(const QString &path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_path(NativePath(path))
    {
        if (m_fd.get() >= 0)
            ::inotify_add_watch(m_fd.get(), NativePath(QFileInfo(path).absolutePath()).constData(),
                                IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB |
                                    IN_ONLYDIR);
    }
    // The file now under the name, once it is open.
    void WatchFile()
    {
        if (m_fd.get() >= 0)
            ::inotify_add_watch(m_fd.get(), m_path.constData(),
                                IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF);
    }
    // Until something changed, `wake` turned readable, or `ms` passed.
    void Wait(int wake, int ms) const
    {
        pollfd fds[2] = {{m_fd.get(), POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, ms) > 0 && (fds[0].revents & POLLIN)) {
            alignas(inotify_event) char events[4096];
            while (::read(m_fd.get(), events, sizeof events) > 0) {
            }
        }
    }

private:
    UniqueFd m_fd;
    QByteArray m_path;
};

class Follower {
public:
    Follower(const FollowStart &start, const SplitEnvironment &env, LineUnit unit,
             const FollowObserver &observer)
        : m_start(start), m_env(env), m_unit(unit), m_observer(observer), m_watch(start.path),
          m_offset(start.length), m_buffer(std::make_unique<char[]>(PieceSize))
    {
    }

    FollowOutcome Run()
    {
        if (!m_start.whole)
            if (std::optional<FollowOutcome> failed = OpenBlocks())
                return *failed;
        for (;;) {
            if (Stopping())
                return FollowOutcome{};
            bool took = false;
            if (std::optional<FollowOutcome> end = Look(took))
                return *end;
            if (!took)
                m_watch.Wait(m_observer.wake, WaitMs());
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    // What the name holds, as far as following goes.
    enum class Name {
        Followed,   // the file followed
        Gone,       // nothing
        Unreadable, // something that cannot be read (yet)
        Replaced,   // another file, readable
    };

    bool Stopping() const { return m_observer.stop && m_observer.stop->load(); }

    // Until the next look: a poll, or what is left of the old file's quiet.
    int WaitMs() const
    {
        if (!m_quietSince)
            return FollowPollMs;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *m_quietSince + RotationQuiet - Clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, FollowPollMs));
    }

    static FollowOutcome Ended(const BlockAppender::Failure &failure)
    {
        const FollowEnd end =
            failure.stop == BlockAppender::Stop::TooManyBlocks ? FollowEnd::TooManyBlocks
            : failure.stop == BlockAppender::Stop::NoFreeSpace ? FollowEnd::NoFreeSpace
            : failure.stop == BlockAppender::Stop::Creating    ? FollowEnd::Creating
                                                               : FollowEnd::Writing;
        return FollowOutcome{end, failure.block, failure.error};
    }

    std::optional<FollowOutcome> OpenBlocks()
    {
        Result<UniqueFd> folder = OpenBlockFolder(BlockFolderPath(m_env.tempDir), false);
        if (!folder.ok())
            return FollowOutcome{FollowEnd::Writing, m_start.last.number, folder.error()};
        m_folder = std::move(folder.value());
        m_blocks.emplace(
            m_folder.get(),
            m_start.prefix.isEmpty() ? BlockNamePrefix(m_start.path) : m_start.prefix,
            std::int64_t{m_start.blockSizeKB} * 1024, m_unit,
            [this](std::int64_t bytes) {
                return m_env.freeSpace(m_env.tempDir) > bytes + GrowthReserve;
            },
            m_start.last);
        if (std::optional<BlockAppender::Failure> failed = m_blocks->Open())
            return Ended(*failed);
        // What the blocks hold, not what the file holds now: it may have
        // been rewritten while it was not followed.
        m_guard = m_blocks->Tail(GuardSize);
        return std::nullopt;
    }

    void Tell(FollowNews news, const Error &error = {})
    {
        if (m_observer.news)
            m_observer.news(news, error);
    }

    // What the name holds now; what became of it is told once.
    Name LookAtName()
    {
        struct stat named {};
        if (::stat(NativePath(m_start.path).constData(), &named) != 0) {
            if (!m_gone)
                Tell(FollowNews::Gone, SystemError(errno));
            m_gone = true;
            return Name::Gone;
        }
        if (SameFile(named, m_start.source))
            return Name::Followed;
        // Another file: it is taken from its start once it can be read.
        // Not a folder, nor a pipe (whose open would wait for a writer).
        Result<void> readable = CheckRegularFile(named.st_mode);
        if (readable) {
            const UniqueFd probe(
                ::open(NativePath(m_start.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (probe.get() >= 0)
                return Name::Replaced;
            readable = SystemError(errno);
        }
        if (!m_unreadable)
            Tell(FollowNews::Unreadable, readable.error());
        m_unreadable = true;
        return Name::Unreadable;
    }

    // Looks at the name and the file, and takes what the file gained.
    std::optional<FollowOutcome> Look(bool &took)
    {
        const Name name = LookAtName();
        if (name != Name::Followed)
            return LookAway(name, took);
        m_quietSince.reset();
        if (m_src.get() < 0) {
            m_src = UniqueFd(::open(NativePath(m_start.path).constData(), O_RDONLY | O_CLOEXEC));
            if (m_src.get() < 0) {
                if (!m_unreadable)
                    Tell(FollowNews::Unreadable, SystemError(errno));
                m_unreadable = true;
                return std::nullopt; // asked again at the next look
            }
            struct stat opened {};
            if (::fstat(m_src.get(), &opened) != 0 || !SameFile(opened, m_start.source)) {
                m_src = UniqueFd(); // moved meanwhile: the next look sees what is there
                return std::nullopt;
            }
            m_watch.WatchFile();
            if (m_start.whole && m_guard.isEmpty())
                m_guard = ReadGuard(m_offset, GuardSize);
        }
        if (m_gone || m_unreadable)
            Tell(FollowNews::Back);
        m_gone = m_unreadable = false;
        return TakeGrowth(name, took);
    }

    // The name holds another file, or none. The file open is still read: a
    // writer that has it open writes on into it, renamed away or removed.
    std::optional<FollowOutcome> LookAway(Name name, bool &took)
    {
        if (m_src.get() < 0) {
            if (name == Name::Replaced)
                return FollowOutcome{FollowEnd::Replaced, 0, {}};
            return std::nullopt;
        }
        std::optional<FollowOutcome> end = TakeGrowth(name, took);
        if (end || name != Name::Replaced) {
            m_quietSince.reset();
            return end;
        }
        const Clock::time_point now = Clock::now();
        if (took || !m_quietSince)
            m_quietSince = now;
        else if (now - *m_quietSince >= RotationQuiet)
            return FollowOutcome{FollowEnd::Replaced, 0, {}};
        return std::nullopt;
    }

    // Takes what the file open gained since the last look.
    std::optional<FollowOutcome> TakeGrowth(Name name, bool &took)
    {
        struct stat st {};
        if (::fstat(m_src.get(), &st) != 0)
            return FollowOutcome{FollowEnd::Reading, m_start.last.number, SystemError(errno)};
        if (st.st_size < m_offset ||
            (st.st_size > m_offset && ReadGuard(m_offset, m_guard.size()) != m_guard)) {
            if (name == Name::Followed)
                return FollowOutcome{FollowEnd::Truncated, 0, {}};
            if (name == Name::Replaced)
                return FollowOutcome{FollowEnd::Replaced, 0, {}};
            // Nothing more of it fits the blocks; the name is waited for.
            m_src = UniqueFd();
            return std::nullopt;
        }
        if (st.st_size == m_offset)
            return std::nullopt;
        if (m_start.whole && st.st_size > m_start.wholeLimit)
            // Rotated, it grows no more once the writer moves on: the new
            // file is read instead of cutting the old one into blocks.
            return FollowOutcome{
                name == Name::Replaced ? FollowEnd::Replaced : FollowEnd::Outgrown, 0, {}};
        took = true;
        return Take(st.st_size);
    }

    // Up to `size` bytes of the file before `end`.
    QByteArray ReadGuard(std::int64_t end, std::int64_t size) const
    {
        size = std::min(size, end);
        QByteArray guard(static_cast<qsizetype>(size), Qt::Uninitialized);
        const std::int64_t got = ReadAll(m_src.get(), end - size, guard.data(), size);
        guard.truncate(static_cast<qsizetype>(std::max<std::int64_t>(got, 0)));
        return guard;
    }

    // How many whole blocks from the end taken up to `size` are copied at
    // once, the last block being whole; 0 when too few are there to be worth it.
    std::int64_t WholeBlocksToCopy(const BlockAppender &blocks, std::int64_t size) const
    {
        const std::int64_t blockBytes = std::int64_t{m_start.blockSizeKB} * 1024;
        const std::int64_t first = blocks.number() + 1;
        const std::int64_t there = (size - m_offset) / blockBytes;
        std::int64_t count =
            std::min({there, std::max<std::int64_t>(WholeBlocksAtOnce / blockBytes, 2),
                      MaxBlocks - first + 1});
        // As each block begun one at a time asks: room for it with the reserve left.
        const std::int64_t free = m_env.freeSpace(m_env.tempDir);
        const std::int64_t fits =
            free > GrowthReserve ? (free - GrowthReserve - 1) / blockBytes : 0;
        count = std::min(count, fits);
        if (count < 2 || count * blockBytes < WholeBlocksFrom)
            return 0;
        return count;
    }

    // Copies `count` whole blocks from the end taken, on two threads; told
    // as each is whole, in order. Nothing is taken when the file is shorter
    // than they are now: the next look tells what became of it.
    std::optional<FollowOutcome> TakeWholeBlocks(BlockAppender &blocks, std::int64_t count,
                                                 bool &progressed)
    {
        const std::int64_t blockBytes = std::int64_t{m_start.blockSizeKB} * 1024;
        const std::int64_t first = blocks.number() + 1;
        BlockCopier copier(m_src.get(), m_folder.get(), blocks.prefix(), blockBytes, m_unit);
        std::optional<BlockAppender::Failure> adoptFailed;
        BlockCopier::Callbacks callbacks;
        callbacks.stop = m_observer.stop;
        callbacks.whole = [&](std::int64_t block, const BlockCopier::Copied &copied) {
            if (adoptFailed || block != blocks.number() + 1)
                return;
            adoptFailed = blocks.AppendWhole(copied.lineEnds, copied.identity);
            if (adoptFailed)
                return;
            m_offset += copied.bytes;
            progressed = true;
            TellBlocks();
        };
        const BlockCopier::Outcome outcome =
            copier.Copy(first, first + count - 1, 0, count * blockBytes, callbacks);
        if (progressed)
            m_guard = blocks.Tail(GuardSize);
        if (adoptFailed)
            return Ended(*adoptFailed);
        if (outcome.failure) {
            const BlockCopier::Failure &f = *outcome.failure;
            const FollowEnd end = f.stage == BlockCopier::Stage::Creating  ? FollowEnd::Creating
                                  : f.stage == BlockCopier::Stage::Reading ? FollowEnd::Reading
                                                                           : FollowEnd::Writing;
            return FollowOutcome{end, f.block, SystemError(f.code)};
        }
        if (outcome.cancelled)
            return FollowOutcome{};
        return std::nullopt;
    }

    // Takes the bytes from the end taken up to `size`, a piece at a time.
    std::optional<FollowOutcome> Take(std::int64_t size)
    {
        const std::int64_t blockBytes = std::int64_t{m_start.blockSizeKB} * 1024;
        while (m_offset < size) {
            if (Stopping())
                return FollowOutcome{};
            std::int64_t want = std::min(PieceSize, size - m_offset);
            if (m_blocks) {
                BlockAppender &blocks = *m_blocks;
                if (blocks.whole()) {
                    if (const std::int64_t count = WholeBlocksToCopy(blocks, size)) {
                        bool progressed = false;
                        if (std::optional<FollowOutcome> end =
                                TakeWholeBlocks(blocks, count, progressed))
                            return end;
                        if (!progressed)
                            break; // cut short meanwhile: the next look tells
                        continue;
                    }
                } else if (size - m_offset > WholeBlocksFrom + blockBytes) {
                    // Far behind: up to the block's end, from where whole blocks are copied.
                    want = std::min(want, blockBytes - (m_offset % blockBytes));
                }
            }
            const std::int64_t got = ReadAll(m_src.get(), m_offset, m_buffer.get(), want);
            if (got < 0)
                return FollowOutcome{FollowEnd::Reading, m_start.last.number, SystemError(errno)};
            if (got == 0)
                break; // cut short meanwhile: the next look tells
            if (m_blocks) {
                const std::optional<BlockAppender::Failure> failed =
                    m_blocks->Append(m_buffer.get(), static_cast<std::size_t>(got));
                TellBlocks(); // what was written before the failure stays
                if (failed)
                    return Ended(*failed);
            } else if (m_observer.appended) {
                m_observer.appended(QByteArray(m_buffer.get(), static_cast<qsizetype>(got)));
            }
            m_offset += got;
            const std::int64_t kept = std::min(got, GuardSize);
            m_guard.append(m_buffer.get() + got - kept, static_cast<qsizetype>(kept));
            m_guard = m_guard.right(GuardSize);
        }
        return std::nullopt;
    }

    void TellBlocks()
    {
        if (!m_blocks)
            return;
        const std::vector<BlockEntry> changed = m_blocks->TakeChanged();
        if (!changed.empty() && m_observer.blocks)
            m_observer.blocks(changed);
    }

    const FollowStart &m_start;
    const SplitEnvironment &m_env;
    const LineUnit m_unit;
    const FollowObserver &m_observer;
    ChangeWatch m_watch;
    UniqueFd m_folder;
    std::optional<BlockAppender> m_blocks;
    UniqueFd m_src;
    std::int64_t m_offset;
    QByteArray m_guard;
    bool m_gone = false;
    bool m_unreadable = false;
    // Since when the file open has gained nothing, while another is under its name.
    std::optional<Clock::time_point> m_quietSince;
    std::unique_ptr<char[]> m_buffer;
};

} // namespace

FollowOutcome FollowFile(const FollowStart &start, const SplitEnvironment &env, LineUnit unit,
                         const FollowObserver &observer)
{
    return Follower(start, env, unit, observer).Run();
}

} // namespace tolvane
