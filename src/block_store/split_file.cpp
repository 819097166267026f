// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/split_file.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "block_store/block_copier.h"
#include "block_store/block_folder.h"
#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "block_store/free_space.h"
#include "block_store/measure.h"
#include "block_store/split_report.h"
#include "text/line_ends.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolvane {

std::int64_t BlockCount(std::int64_t length, std::int64_t blockBytes)
{
    return length / blockBytes + (length % blockBytes != 0 ? 1 : 0);
}

std::int64_t SmallestFittingBlockKB(std::int64_t length)
{
    return BlockCount(BlockCount(length, MaxBlocks), 1024);
}

Result<void> CheckTempDir(const QString &tempDir)
{
    struct stat temp {};
    if (::stat(NativePath(tempDir).constData(), &temp) != 0)
        return SystemError(errno);
    if (!S_ISDIR(temp.st_mode))
        return SystemError(ENOTDIR);
    return {};
}

SplitEnvironment SystemSplitEnvironment()
{
    return SplitEnvironment{GetTempDir(), GetFreeSpace};
}

SplitOutcome SplitFile(const QString &path, std::int32_t fileSizeKB, const SplitEnvironment &env,
                       LineUnit unit, const SplitObserver &observer,
                       const std::vector<BlockEntry> &keep)
{
    SplitReport split(observer);
    if (fileSizeKB < 1 || fileSizeKB > MaxBlockSizeKB)
        return split.Fail(SplitFailure::BlockSize);
    const std::int64_t blockBytes = std::int64_t{fileSizeKB} * 1024;

    const Result<std::int64_t> measured = MeasureFile(path);
    const std::int64_t length = measured.ok() ? measured.value() : 0;
    split.outcome().length = length;

    // Without it there is no free space to ask about either, which must not
    // be told as a lack of space.
    if (const Result<void> temp = CheckTempDir(env.tempDir); !temp)
        return split.Fail(SplitFailure::TempDir, temp.error());
    if (length >= env.freeSpace(env.tempDir))
        return split.Fail(SplitFailure::NoFreeSpace);
    const std::int64_t expected = BlockCount(length, blockBytes);
    if (expected > MaxBlocks) {
        split.outcome().blocksNeeded = expected;
        return split.Fail(SplitFailure::TooManyBlocks);
    }
    split.Expect(expected);
    split.Keep(keep);
    if (observer.started)
        observer.started(length);

    Result<UniqueFd> opened = OpenBlockFolder(BlockFolderPath(env.tempDir), true);
    if (!opened.ok())
        return split.Fail(SplitFailure::Folder, opened.error());
    const int dirFd = opened.value().get();
    QByteArray prefix = BlockNamePrefix(path);
    if (observer.claim) {
        const Result<QByteArray> claimed = observer.claim();
        if (!claimed.ok())
            return split.Fail(SplitFailure::InUse, claimed.error());
        prefix = claimed.value();
    }
    split.outcome().prefix = prefix;

    UniqueFd src(::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (src.get() < 0)
        return split.Fail(SplitFailure::Source, SystemError(errno));
    struct stat st {};
    if (::fstat(src.get(), &st) != 0)
        return split.Fail(SplitFailure::Source, SystemError(errno));
    if (const Result<void> regular = CheckRegularFile(st.st_mode); !regular)
        return split.Fail(SplitFailure::Source, regular.error());
    split.outcome().source = IdentityOf(st);
    ::posix_fadvise(src.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    BlockCopier copier(src.get(), dirFd, prefix, blockBytes, unit);
    BlockCopier::Callbacks callbacks;
    callbacks.whole = [&](std::int64_t block, const BlockCopier::Copied &copied) {
        split.Ready(block, copied);
    };
    callbacks.progress = observer.progress;
    callbacks.stop = observer.stop;

    // Blocks in place (the last may be short), and the bytes in them.
    std::int64_t written = static_cast<std::int64_t>(keep.size());
    std::int64_t offset = written * blockBytes;
    BlockCopier::Copied lastCopied;
    for (;;) {
        // Asked afresh every round: a log may grow while it is split.
        if (::fstat(src.get(), &st) != 0)
            return split.Fail(SplitFailure::Reading, SystemError(errno), written + 1);
        if (offset >= st.st_size)
            break;
        // A short last block is written again, whole, when the file has grown past it.
        const std::int64_t first = offset / blockBytes + 1;
        const std::int64_t last = BlockCount(st.st_size, blockBytes);
        if (last > MaxBlocks) {
            split.outcome().blocksNeeded = last;
            return split.Fail(SplitFailure::TooManyBlocks);
        }
        written = first - 1;
        offset = written * blockBytes;

        const std::int64_t before = offset;
        const BlockCopier::Outcome round = copier.Copy(first, last, offset, st.st_size, callbacks);
        // The blocks told whole belong to the file. Of the rest, the blocks
        // that follow on from them belong to it too; an empty one (the file
        // shrank meanwhile), one after a short one and any block a stop left
        // behind do not, and go.
        written = first - 1 + round.told;
        offset += round.told * blockBytes;
        bool following = !round.cancelled;
        for (const auto &[block, copied] : round.rest) {
            if (round.failure && block == round.failure->block)
                continue; // what it holds stays, as the bytes of any failed write do
            const bool failed = round.failure && block > round.failure->block;
            if (following && block == written + 1 && copied.bytes > 0 && !failed) {
                written = block;
                offset += copied.bytes;
                lastCopied = copied;
                following = copied.bytes == blockBytes;
            } else {
                following = false;
                ::unlinkat(dirFd, copier.BlockName(block).constData(), 0);
            }
        }
        if (round.failure) {
            const BlockCopier::Failure &f = *round.failure;
            const SplitFailure kind =
                f.stage == BlockCopier::Stage::Creating  ? SplitFailure::CreatingBlock
                : f.stage == BlockCopier::Stage::Reading ? SplitFailure::Reading
                                                         : SplitFailure::WritingBlock;
            return split.Fail(kind, SystemError(f.code), f.block);
        }
        if (round.cancelled)
            return split.Fail(SplitFailure::Cancelled);
        if (offset == before)
            break; // the file gave nothing more than it had
    }
    // The short last block is reported once the file has given all it had.
    if (written > split.reported())
        split.Ready(written, lastCopied);
    // Cut short (truncated, rotated by copy): told; the blocks written whole stay.
    if (::fstat(src.get(), &st) == 0 && st.st_size < split.outcome().length) {
        split.outcome().shrunkTo = st.st_size;
        return split.Fail(SplitFailure::Shrunk, {}, written + 1);
    }
    return split.Finish();
}

} // namespace tolvane
