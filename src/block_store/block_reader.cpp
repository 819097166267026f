// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_reader.h"

#include "base/error.h"
#include "base/posix_file.h"
#include "block_store/block_copier.h"
#include "block_store/block_folder.h"
#include "block_store/block_index.h"
#include "block_store/block_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

namespace tolvane {

namespace {

// Whether a file of `identity` and `size` is the block `entry` tells of. A
// longer one is, where it is the same file: a followed file's last block grows
// by appends (its time changing with them), which leave the bytes the entry
// covers as they were; an entry taken before an append still reads them. The
// block still growing may show an append's time before its length.
bool SameBlock(const BlockIdentity &identity, std::int64_t size, const BlockEntry &entry)
{
    if (identity.device != entry.identity.device || identity.inode != entry.identity.inode)
        return false;
    return size > entry.length ||
           (size == entry.length &&
            (entry.growing || identity.modifiedNs == entry.identity.modifiedNs));
}

// Opens a block by name inside the folder and checks it is the one written.
Result<UniqueFd> OpenWritten(int dirFd, const QByteArray &prefix, const BlockEntry &entry)
{
    const QByteArray name = BlockName(prefix, entry.number);
    UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ELOOP ? ReplacedBlock() : SystemError(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return SystemError(errno);
    if (!S_ISREG(st.st_mode) || !SameBlock(IdentityOf(st), st.st_size, entry))
        return ReplacedBlock();
    return fd;
}

Result<void> ReadInto(int fd, std::int64_t offset, char *to, std::int64_t size)
{
    const std::int64_t got = ReadAll(fd, offset, to, size);
    if (got < 0)
        return SystemError(errno);
    if (got < size)
        return ReplacedBlock(); // shorter than when it was written
    return {};
}

} // namespace

Error ReplacedBlock()
{
    return Error{
        0, QStringLiteral("这个文件块已被其他程序或另一个窗口替换,不能显示。请重新打开文件。"),
        ErrorKind::BlockReplaced};
}

QByteArray BlockFiles::LeadIn(const BlockEntry &previous, const LeadInEnough &enough) const
{
    // Most blocks need a few bytes; a run of characters with no byte that
    // stands alone needs more, up to the whole block.
    for (std::int64_t want = 64;; want *= 16) {
        const std::int64_t size = std::min(want, previous.length);
        QByteArray tail(static_cast<qsizetype>(size), Qt::Uninitialized);
        // Without the lead-in a cut character shows as more than one mark; no more harm.
        if (!Read(previous, previous.length - size, tail.data(), size))
            return QByteArray();
        if (size == previous.length || enough(tail))
            return tail;
    }
}

Result<BlockFiles> BlockFiles::Open(const QString &tempDir, const QByteArray &prefix)
{
    const Result<UniqueFd> folder = OpenBlockFolder(BlockFolderPath(tempDir), false);
    if (!folder.ok())
        return folder.error();
    auto kept = std::make_shared<UniqueFd>(::fcntl(folder.value().get(), F_DUPFD_CLOEXEC, 0));
    if (kept->get() < 0)
        return SystemError(errno);
    return BlockFiles(std::move(kept), prefix);
}

Result<void> BlockFiles::Read(const BlockEntry &entry, std::int64_t offset, char *to,
                              std::int64_t size) const
{
    if (offset < 0 || size < 0 || offset + size > entry.length)
        return ReplacedBlock();
    const Result<UniqueFd> block = OpenWritten(m_folder->get(), m_prefix, entry);
    if (!block.ok())
        return block.error();
    return ReadInto(block.value().get(), offset, to, size);
}

} // namespace tolvane
