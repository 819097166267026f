// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/native_path.h"
#include "main_window/display_path.h"
#include "main_window/split_messages.h"
#include "test_support.h"
#include "unpack/decoder.h"

#include <cerrno>

using namespace tolvane;

TEST(SplitMessages, EachOutcomeIsToldInTheProgramsWords)
{
    const QString file = QStringLiteral("/data/app.log");
    const QString tmp = QStringLiteral("/tmp/");
    // Builds an outcome with only the fields a message reads; everything else keeps its
    // SplitOutcome default.
    const auto outcome = [](SplitFailure failure, std::int64_t length = 0, std::int64_t block = 0,
                            Error error = {}, std::int64_t needed = 0) {
        SplitOutcome o;
        o.failure = failure;
        o.length = length;
        o.failedBlock = block;
        o.error = std::move(error);
        o.blocksNeeded = needed;
        return o;
    };
    // Every error message starts with this prefix, which names the file.
    const QString failed = QStringLiteral("打开 /data/app.log 文件失败");
    // Free-space figures divide by 1048576: 1572864 bytes is 1.5 M, and (2<<30)+4100 is 2048 +
    // 4100/1048576, shown to ten decimals as 2048.0039100647, so a 64-bit length is not cut short.
    const struct {
        const char *name;
        SplitOutcome outcome;
        QString told;
    } cases[] = {
        {"done", outcome(SplitFailure::None), QString()},
        {"stopped", outcome(SplitFailure::Cancelled), QString()},
        {"block size", outcome(SplitFailure::BlockSize), failed},
        {"free space", outcome(SplitFailure::NoFreeSpace, 3 * 512 * 1024),
         QStringLiteral("程序需要 1.5 M的临时空间,请释放C:\\盘部分文件后重新再试！")},
        {"free space past 2 GiB",
         outcome(SplitFailure::NoFreeSpace, (std::int64_t{2} << 30) + 4100),
         QStringLiteral("程序需要 2048.0039100647 M的临时空间,请释放C:\\盘部分文件后重新再试！")},
        {"too many blocks",
         outcome(SplitFailure::TooManyBlocks, std::int64_t{32767} * 3 * 1024 + 1, 0, {}, 32768),
         QStringLiteral("这个文件需要分成 32768 块,超过了 32767 "
                        "块的上限。请在设置中把文件块大小改为至少 4 K 后重新再试。")},
        {"temporary directory", outcome(SplitFailure::TempDir, 5000, 0, SystemError(ENOENT)),
         failed + QStringLiteral("\n临时文件夹 /tmp/ 不存在或不能使用: 文件或文件夹不存在")},
        {"source", outcome(SplitFailure::Source, 0, 0, SystemError(ENOENT)),
         failed + QStringLiteral("\n文件或文件夹不存在")},
        {"creating", outcome(SplitFailure::CreatingBlock, 5000, 3, SystemError(EISDIR)),
         failed +
             QStringLiteral("\n无法创建文件块 /tmp/FILEDATA/app.log3: 这是一个文件夹,不是文件")},
        {"writing", outcome(SplitFailure::WritingBlock, 5000, 2, SystemError(ENOSPC)),
         failed + QStringLiteral("\n复制到文件块 /tmp/FILEDATA/app.log2 时出错: 磁盘空间不足")},
        {"reading", outcome(SplitFailure::Reading, 5000, 4, SystemError(EIO)),
         failed + QStringLiteral("\n读取第 4 块时出错: 读写设备出错")},
        {"shrunk",
         [&] {
             SplitOutcome o = outcome(SplitFailure::Shrunk, 5000, 3);
             o.shrunkTo = 2100;
             o.blocks = 3;
             return o;
         }(),
         failed + QStringLiteral("\n文件在分割时变短了:打开时是 5000 Bytes,现在只有 2100 Bytes。"
                                 "已写完的 3 块保留。")},
        {"corrupt", outcome(SplitFailure::Unpacking, 5000, 4, CorruptData()),
         failed + QStringLiteral("\n解压第 4 块时出错: 压缩数据已损坏。已解压出的内容都保留。")},
        // A checksum covers a member's whole text: told from the block where it begins.
        {"checksum of a member begun blocks before",
         [&] {
             SplitOutcome o = outcome(SplitFailure::Unpacking, 9000, 9, ChecksumMismatch());
             // suspectFrom 3 is before the failing block 9, so the message adds the sentence
             // naming block 3; the next case, where the two are equal, leaves it out.
             o.suspectFrom = 3;
             return o;
         }(),
         failed +
             QStringLiteral("\n解压第 9 块时出错: 解压出的内容与记录的校验和不符,内容可能有误。"
                            "这个校验和对应的内容从第 3 块开始,第 3 块起的内容都可能有误。"
                            "已解压出的内容都保留。")},
        {"checksum of a member begun in the same block",
         [&] {
             SplitOutcome o = outcome(SplitFailure::Unpacking, 9000, 9, ChecksumMismatch());
             o.suspectFrom = 9;
             return o;
         }(),
         failed +
             QStringLiteral("\n解压第 9 块时出错: 解压出的内容与记录的校验和不符,内容可能有误。"
                            "已解压出的内容都保留。")},
    };
    // None and Cancelled give an empty string, meaning there is nothing to warn about; block paths
    // are built from tmp, FILEDATA/, the file name and the failed block number.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitWarning(file, tmp, c.outcome), c.told);
    }
}

TEST(SplitMessages, TheSizeLineTimeAndProgress)
{
    const QString sizeLine = SizeLine(QStringLiteral("/d/forty.bin"), 40000000);
    // 40000000/1024 is 39062.5, shown as 39062, so the K figure is truncated.
    EXPECT_EQ(sizeLine, QStringLiteral("/d/forty.bin 的大小是 40000000 Bytes,39062 K"));
    EXPECT_EQ(SizeLine(QStringLiteral("x"), 0), QStringLiteral("x 的大小是 0 Bytes,0 K"));
    EXPECT_EQ(TimingSuffix(2.4), QStringLiteral(",载入时间: 2.4秒"));
    EXPECT_EQ(TimingSuffix(0), QStringLiteral(",载入时间: 0秒"));
    // 1 of 4 is 25%.
    EXPECT_EQ(ProgressLine(sizeLine, 1, 4), sizeLine + QStringLiteral("  已复制 25%"));
    // A file that grew while it was split never reads past 100 %.
    EXPECT_EQ(ProgressLine(sizeLine, 5, 4), sizeLine + QStringLiteral("  已复制 100%"));
}

TEST(DisplayPath, OnlyTheNamesThatAreNotUtf8AreReadAsGb18030)
{
    const QByteArray gbk("\xD6\xD0\xCE\xC4.log"); // 中文.log in GBK
    const struct {
        QByteArray path;
        QString shown;
    } cases[] = {
        {"/home/用户/日志/app.log", QStringLiteral("/home/用户/日志/app.log")},
        {"/home/用户/解压/" + gbk, QStringLiteral("/home/用户/解压/中文.log")},
        {"/tmp/" + gbk, QStringLiteral("/tmp/中文.log")},
        {gbk, QStringLiteral("中文.log")},
    };
    // A path that is valid UTF-8 is shown as it is; only a name that is not UTF-8 is read as
    // GB18030, while the UTF-8 folders around it are kept.
    for (const auto &c : cases)
        EXPECT_EQ(DisplayPath(PathFromNative(c.path)), c.shown) << c.path.toStdString();
}
