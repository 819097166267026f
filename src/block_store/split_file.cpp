#include "block_store/split_file.h"

#include "block_store/block_copier.h"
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
        return Failed(path, 0, S_ISDIR(st.st_mode) ? SystemReason(EISDIR) : NotARegularFile().reason);

    BlockCopier copier(src.get(), dirFd, QFile::encodeName(GetFileName(path)), blockBytes);
    std::int64_t written = 0; // blocks in place; the last may be short
    std::int64_t offset = 0;  // bytes in them
    for (;;) {
        // Asked afresh every round: a log may grow while it is split.
        if (::fstat(src.get(), &st) != 0)
            return Failed(path, written, QStringLiteral("读取文件出错: ") + SystemReason(errno));
        if (offset >= st.st_size)
            break;
        // A short last block is written again, whole, when the file has grown past it.
        const std::int64_t first = offset / blockBytes + 1;
        const std::int64_t last = BlockCount(st.st_size, blockBytes);
        if (last > MaxBlocks)
            return Failed(path, written, TooManyBlocks(last, st.st_size));
        written = first - 1;
        offset = written * blockBytes;

        const std::int64_t before = offset;
        const BlockCopier::Outcome round = copier.Copy(first, last, offset, st.st_size, env.progress);
        // The blocks that follow on from one another belong to the file; an empty
        // one (the file shrank meanwhile) or one after a short one does not.
        bool following = true;
        for (std::int64_t block = first; block <= last; ++block) {
            const std::int64_t bytes = round.bytes[static_cast<std::size_t>(block - first)];
            if (bytes == BlockCopier::NotCreated)
                continue;
            if (following && bytes > 0) {
                written = block;
                offset += bytes;
                following = bytes == blockBytes;
            } else {
                following = false;
                ::unlinkat(dirFd, copier.BlockName(block).constData(), 0);
            }
        }
        if (round.failure) {
            const BlockCopier::Failure &f = *round.failure;
            const QString blockPath = BlockPath(env.tempDir, path, f.block);
            return Failed(path, f.block - 1,
                          (f.creating ? QStringLiteral("无法创建文件块 ") + blockPath + QStringLiteral(": ")
                                      : QStringLiteral("复制到文件块 ") + blockPath + QStringLiteral(" 时出错: ")) +
                              SystemReason(f.code));
        }
        if (round.cancelled)
            return SplitResult{false, written, QString(), true};
        if (offset == before)
            break; // the file gave nothing more than it had
    }

    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double seconds =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) /
        1000.0;
    lblState.setText(lblState.text() + QStringLiteral(",载入时间: ") + FormatReal(seconds) +
                     QStringLiteral("秒"));
    return SplitResult{true, written, QString()};
}
