// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_reader.h"

#include "block_store/block_copier.h"
#include "block_store/block_folder.h"
#include "block_store/paths.h"
#include "block_store/posix_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane {

namespace {

// Opens a block by name inside the folder and checks it is the one written.
Result<UniqueFd> OpenWritten(int dirFd, const QString &source, const BlockEntry &entry)
{
    const QByteArray name = BlockName(BlockNamePrefix(source), entry.number);
    UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ELOOP ? ReplacedBlock() : SystemError(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return SystemError(errno);
    if (!S_ISREG(st.st_mode) || IdentityOf(st) != entry.identity || st.st_size != entry.length)
        return ReplacedBlock();
    return fd;
}

Result<QByteArray> ReadAt(int fd, std::int64_t offset, std::int64_t size)
{
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done),
                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SystemError(errno);
        }
        if (got == 0)
            return ReplacedBlock(); // shorter than when it was written
        done += got;
    }
    return bytes;
}

} // namespace

Error ReplacedBlock()
{
    return Error{
        0, QStringLiteral("这个文件块已被其他程序或另一个窗口替换,不能显示。请重新打开文件。"),
        ErrorKind::BlockReplaced};
}

Result<BlockBytes> ReadBlock(const QString &tempDir, const QString &source, const BlockEntry &entry,
                             const BlockEntry *previous, qsizetype leadInSize)
{
    const Result<UniqueFd> folder = OpenBlockFolder(BlockFolderPath(tempDir), false);
    if (!folder.ok())
        return folder.error();
    const Result<UniqueFd> block = OpenWritten(folder.value().get(), source, entry);
    if (!block.ok())
        return block.error();
    Result<QByteArray> bytes = ReadAt(block.value().get(), 0, entry.length);
    if (!bytes.ok())
        return bytes.error();
    BlockBytes read{bytes.value(), QByteArray()};
    if (previous) {
        // Without the lead-in a cut character shows as more than one mark; no more harm.
        const Result<UniqueFd> before = OpenWritten(folder.value().get(), source, *previous);
        const std::int64_t size = std::min<std::int64_t>(leadInSize, previous->length);
        if (before.ok()) {
            const Result<QByteArray> tail =
                ReadAt(before.value().get(), previous->length - size, size);
            if (tail.ok())
                read.leadIn = tail.value();
        }
    }
    return read;
}

} // namespace tolvane
