#include "block_store/split_file.h"

#include "block_store/block_folder.h"
#include "block_store/error.h"
#include "block_store/measure.h"
#include "block_store/numbers.h"
#include "block_store/paths.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace {

QString FailureLine(const QString &path)
{
    return QStringLiteral("打开 ") + path + QStringLiteral(" 文件失败");
}

SplitResult Failed(const QString &path, std::int64_t blocks, const QString &reason)
{
    return SplitResult{false, blocks, FailureLine(path) + QLatin1Char('\n') + reason};
}

QString SizeLine(const QString &path, std::int64_t length)
{
    const double kb = RoundHalfEven(static_cast<double>(length) / 1024.0);
    return path + QStringLiteral(" 的大小是 ") + QString::number(length) +
           QStringLiteral(" Bytes") + QLatin1Char(',') + QString::number(kb, 'f', 0) +
           QStringLiteral(" K");
}

QString TooManyBlocks(std::int64_t blocks, std::int64_t length)
{
    const std::int64_t perBlock = BlockCount(length, MaxBlocks);
    const std::int64_t smallestKB = BlockCount(perBlock, 1024);
    return QStringLiteral("这个文件需要分成 ") + QString::number(blocks) +
           QStringLiteral(" 块,超过了 ") + QString::number(MaxBlocks) +
           QStringLiteral(" 块的上限。请在设置中把文件块大小改为至少 ") +
           QString::number(smallestKB) + QStringLiteral(" K 后重新再试。");
}

bool WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

ssize_t ReadAt(int fd, char *data, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool KernelCopyRefused(int code)
{
    return code == EXDEV || code == ENOSYS || code == EINVAL || code == EOPNOTSUPP;
}

// Copies up to `size` bytes of `src` from `offset` to `dst`, in the kernel while
// it accepts to, else through the one buffer (allocated on first need). Returns
// the bytes copied (fewer only at the end of the source), or -1 with errno set.
ssize_t CopyBlock(int src, off_t offset, int dst, std::size_t size, bool &kernelCopy,
                  std::unique_ptr<char[]> &buffer)
{
    std::size_t done = 0;
    if (kernelCopy) {
        loff_t in = offset;
        while (done < size) {
            const ssize_t moved = ::copy_file_range(src, &in, dst, nullptr, size - done, 0);
            if (moved < 0) {
                if (errno == EINTR)
                    continue;
                if (!KernelCopyRefused(errno))
                    return -1;
                kernelCopy = false;
                break;
            }
            if (moved == 0)
                return static_cast<ssize_t>(done);
            done += static_cast<std::size_t>(moved);
        }
        if (kernelCopy)
            return static_cast<ssize_t>(done);
    }
    if (!buffer)
        buffer.reset(new char[size + 1]);
    const ssize_t got = ReadAt(src, buffer.get(), size - done, offset + static_cast<off_t>(done));
    if (got < 0 || !WriteAll(dst, buffer.get(), static_cast<std::size_t>(got)))
        return -1;
    return static_cast<ssize_t>(done) + got;
}

} // namespace

std::int64_t BlockCount(std::int64_t length, std::int64_t blockBytes)
{
    return length / blockBytes + (length % blockBytes != 0 ? 1 : 0);
}

SplitEnvironment SystemSplitEnvironment() { return SplitEnvironment{GetTempDir(), GetFreeSpace}; }

SplitResult SplitFile(const QString &path, StatusLine &lblState, std::int32_t fileSizeKB,
                      const SplitEnvironment &env)
{
    const auto start = std::chrono::steady_clock::now();
    lblState.setText(QString());

    if (fileSizeKB < 1 || fileSizeKB > MaxBlockSizeKB) {
        lblState.setText(FailureLine(path));
        return SplitResult{false, 0, FailureLine(path)};
    }
    const std::int64_t blockBytes = std::int64_t{fileSizeKB} * 1024;

    const Result<std::int64_t> measured = MeasureFile(path);
    const std::int64_t length = measured.ok() ? measured.value() : 0;

    const QString folder = BlockFolderPath(env.tempDir);
    if (length >= env.freeSpace(env.tempDir)) {
        const double mb = static_cast<double>(length) / 1024.0 / 1024.0;
        return SplitResult{false, 0,
                           QStringLiteral("程序需要 ") + FormatReal(mb) +
                               QStringLiteral(" M的临时空间,请释放C:\\盘部分文件后重新再试！")};
    }
    const std::int64_t expected = BlockCount(length, blockBytes);
    if (expected > MaxBlocks)
        return SplitResult{false, 0, TooManyBlocks(expected, length)};

    lblState.setText(SizeLine(path, length));

    Result<UniqueFd> opened = OpenBlockFolder(folder, true);
    if (!opened.ok())
        return Failed(path, 0, opened.error().reason);
    const int dirFd = opened.value().get();

    UniqueFd src(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (src.get() < 0)
        return Failed(path, 0, SystemReason(errno));
    struct stat st {};
    if (::fstat(src.get(), &st) != 0)
        return Failed(path, 0, SystemReason(errno));
    if (!S_ISREG(st.st_mode))
        return Failed(path, 0, S_ISDIR(st.st_mode) ? SystemReason(EISDIR)
                                                   : QStringLiteral("这不是一个普通文件"));

    const auto blockSize = static_cast<std::size_t>(blockBytes);
    std::unique_ptr<char[]> buffer; // only when the kernel will not copy for us
    bool kernelCopy = true;
    off_t offset = 0;
    std::int64_t written = 0;

    for (;;) {
        if (::fstat(src.get(), &st) != 0)
            return Failed(path, written, QStringLiteral("读取文件出错: ") + SystemReason(errno));
        if (st.st_size <= offset)
            break;
        if (written == MaxBlocks)
            return Failed(path, written, TooManyBlocks(BlockCount(st.st_size, blockBytes), st.st_size));

        const QString name = BlockFileName(path, written + 1);
        const QByteArray nativeName = QFile::encodeName(name);
        const QString blockPath = folder + QLatin1Char('/') + name;
        // Never write through whatever sits under the block's name: remove it, then create afresh.
        ::unlinkat(dirFd, nativeName.constData(), 0);
        UniqueFd block(::openat(dirFd, nativeName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (block.get() < 0)
            return Failed(path, written,
                          QStringLiteral("无法创建文件块 ") + blockPath + QStringLiteral(": ") +
                              SystemReason(errno));

        const ssize_t got = CopyBlock(src.get(), offset, block.get(), blockSize, kernelCopy, buffer);
        if (got < 0 || ::close(block.release()) != 0)
            return Failed(path, written + 1,
                          QStringLiteral("复制到文件块 ") + blockPath + QStringLiteral(" 时出错: ") +
                              SystemReason(errno));
        if (got == 0) {
            // The file shrank while it was being split: no empty block.
            ::unlinkat(dirFd, nativeName.constData(), 0);
            break;
        }
        ++written;
        offset += got;
    }

    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double seconds =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) /
        1000.0;
    lblState.setText(lblState.text() + QStringLiteral(",载入时间: ") + FormatReal(seconds) +
                     QStringLiteral("秒"));
    return SplitResult{true, written, QString()};
}
