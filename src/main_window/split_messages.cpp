// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/split_messages.h"

#include "base/error.h"
#include "base/numbers.h"
#include "block_store/block_names.h"
#include "block_store/split_file.h"
#include "text/file_kind.h"

#include <algorithm>
#include <cstdint>

namespace tolvane {

// Worked example: 5000 bytes is 4.88 K, rounded and printed with no decimals, giving "<path> 的大小是
// 5000 Bytes,5 K".
QString SizeLine(const QString &path, std::int64_t length)
{
    const double kb = RoundHalfEven(static_cast<double>(length) / 1024.0);
    return path + QStringLiteral(" 的大小是 ") + QString::number(length) +
           QStringLiteral(" Bytes") + QLatin1Char(',') + QString::number(kb, 'f', 0) +
           QStringLiteral(" K");
}

QString TimingSuffix(double seconds)
{
    return QStringLiteral(",载入时间: ") + FormatReal(seconds) + QStringLiteral("秒");
}

QString ProgressLine(const QString &sizeLine, std::int64_t done, std::int64_t total)
{
    // Integer percent, capped at 100 in case done passes total; a zero or negative total shows 0%
    // instead of dividing by zero. Example: 512 of 2048 gives 25%.
    const std::int64_t percent = total > 0 ? std::min<std::int64_t>(100, done * 100 / total) : 0;
    return sizeLine + QStringLiteral("  已复制 %1%").arg(percent);
}

QString UnpackingLine(const QString &path, const char *packingName, std::int64_t packedLength)
{
    // packingName is read as Latin-1, so only a plain ASCII name shows as written.
    return path + QStringLiteral(" 是 %1 压缩文件,大小 %2 Bytes,正在解压")
                      .arg(QString::fromLatin1(packingName))
                      .arg(packedLength);
}

QString UnpackProgressLine(const QString &unpackingLine, std::int64_t done, std::int64_t total)
{
    // Same percent rule as ProgressLine, here over the compressed bytes read so far.
    const std::int64_t percent = total > 0 ? std::min<std::int64_t>(100, done * 100 / total) : 0;
    return unpackingLine + QStringLiteral("  已解压 %1%").arg(percent);
}

QString PackedSuffix(std::int64_t packedLength)
{
    return QStringLiteral(",压缩后 %1 Bytes").arg(packedLength);
}

QString TrailingSuffix(std::int64_t trailingBytes)
{
    return QStringLiteral(",末尾 %1 Bytes 不是压缩数据,已略过").arg(trailingBytes);
}

QString FailureLine(const QString &path)
{
    return QStringLiteral("打开 ") + path + QStringLiteral(" 文件失败");
}

namespace {

// What sort of thing the file is, in the reader's words, where its type says.
QString KindClass(const QByteArray &mimeType)
{
    // Static, so the table is built once and shared by every call.
    static const struct {
        const char *type; // a whole type, or a family ending in '/'
        const char *name;
    } classes[] = {
        {"application/x-executable", "程序"},
        {"application/x-pie-executable", "程序"},
        {"application/x-sharedlib", "程序"},
        {"application/x-object", "程序"},
        {"application/x-dosexec", "程序"},
        {"application/x-mach-binary", "程序"},
        {"application/vnd.microsoft.portable-executable", "程序"},
        {"application/x-java-applet", "程序"},
        {"application/vnd.sqlite3", "数据库"},
        {"application/x-sqlite3", "数据库"},
        {"application/pdf", "文档"},
        {"application/msword", "文档"},
        {"application/vnd.openxmlformats-officedocument.", "文档"},
        {"application/vnd.ms-", "文档"},
        {"image/", "图片"},
        {"audio/", "音频"},
        {"video/", "视频"},
        {"font/", "字体"},
    };
    // Checked in order, and the first match wins. An entry ending in '/', '.' or '-' is a prefix
    // naming a family; any other must equal the whole type.
    for (const auto &c : classes) {
        const QByteArrayView type(c.type);
        // For example, "image/png" matches "image/" by prefix, while "application/x-executable"
        // matches only that exact type.
        if (type.endsWith('/') || type.endsWith('.') || type.endsWith('-')
                ? mimeType.startsWith(type)
                : mimeType == type)
            return QString::fromUtf8(c.name);
    }
    // An empty name means no class, and KindName then shows the bare description.
    return {};
}

// libmagic's description up to its first comma, "ELF 64-bit LSB pie executable": what the
// file is, without the details that follow (its machine, its size, its BuildID).
QString KindName(const FileKind &kind)
{
    constexpr qsizetype Longest = 60;
    // section(',', 0, 0) keeps the text before the first comma, or all of it when there is none;
    // simplified() trims and folds runs of whitespace.
    QString name = kind.description.section(QLatin1Char(','), 0, 0).simplified();
    // Over 60 characters, it is cut to 59 plus an ellipsis, so it never exceeds 60.
    if (name.size() > Longest)
        name = name.left(Longest - 1) + QChar(0x2026);
    const QString kindClass = KindClass(kind.mimeType);
    // Example: a type of application/x-pie-executable gives "程序,ELF 64-bit LSB pie executable".
    return kindClass.isEmpty() ? name : kindClass + QStringLiteral(",") + name;
}

} // namespace

QString BinaryNote(const FileKind &kind)
{
    // When libmagic names no kind that is not text (as with a default FileKind), the note names no
    // kind.
    if (!kind.namedNotText())
        return QStringLiteral("(看起来是二进制文件)");
    return QStringLiteral("(看起来是二进制文件: %1)").arg(KindName(kind));
}

QString BinaryQuestion(const QString &path, const FileKind &kind)
{
    return QStringLiteral("文件 %1 看起来是二进制文件(%2)。\n\n仍要当作文本打开吗?")
        .arg(path, KindName(kind));
}

QStringList BinaryAnswers()
{
    return {QStringLiteral("当作文本打开(&T)"), QStringLiteral("取消")};
}

QString OpenFailedMessage(const QString &path, const Error &error)
{
    QString text = FailureLine(path);
    // An empty reason adds no second line, so the message never ends in a bare newline.
    if (!error.reason.isEmpty())
        text += QLatin1Char('\n') + error.reason;
    return text;
}

QString SplitWarning(const QString &path, const QString &tempDir, const SplitOutcome &outcome)
{
    // This line starts most failures below. BlockSize, NoFreeSpace and TooManyBlocks stand without
    // it, and the empty cases return nothing.
    const QString failed = FailureLine(path) + QLatin1Char('\n');
    // Named as written: another window may have had the file's usual names.
    const QString block = outcome.prefix.isEmpty()
                              ? BlockPath(tempDir, path, outcome.failedBlock)
                              : PrefixedBlockPath(tempDir, outcome.prefix, outcome.failedBlock);
    switch (outcome.failure) {
    case SplitFailure::None:
    // Success and cancelling have nothing to tell; an empty string means no warning is shown.
    case SplitFailure::Cancelled: return QString();
    // The failure line alone, with no newline or reason after it.
    case SplitFailure::BlockSize: return FailureLine(path);
    case SplitFailure::TempDir:
        return failed + QStringLiteral("临时文件夹 ") + tempDir +
               QStringLiteral(" 不存在或不能使用: ") + outcome.error.reason;
    case SplitFailure::NoFreeSpace: {
        // The length in megabytes, printed by FormatReal; for example, 3145728 bytes is 3 M.
        const double mb = static_cast<double>(outcome.length) / 1024.0 / 1024.0;
        QString text = QStringLiteral("程序需要 ") + FormatReal(mb) +
                       QStringLiteral(" M的临时空间,请释放C:\\盘部分文件后重新再试！");
        if (outcome.failedBlock > 0) // a compressed file's text, stopped part-way
            text += QStringLiteral("\n解压到第 %1 块时临时空间将满,已停止解压;已写完的 %2 块保留。")
                        .arg(outcome.failedBlock)
                        .arg(outcome.blocks);
        return text;
    }
    case SplitFailure::TooManyBlocks:
        if (outcome.blocksNeeded == 0) // a compressed file's text, whose length is not recorded
            return QStringLiteral("解压出的文本超过了 %1 块的上限,已停止解压;已写完的 %2 块保留。"
                                  "请在设置中把文件块大小改大后重新再试。")
                .arg(MaxBlocks)
                .arg(outcome.blocks);
        // Here the length is known, so the smallest block size that fits the file in MaxBlocks
        // blocks can be advised.
        return QStringLiteral("这个文件需要分成 ") + QString::number(outcome.blocksNeeded) +
               QStringLiteral(" 块,超过了 ") + QString::number(MaxBlocks) +
               QStringLiteral(" 块的上限。请在设置中把文件块大小改为至少 ") +
               QString::number(SmallestFittingBlockKB(outcome.length)) +
               QStringLiteral(" K 后重新再试。");
    case SplitFailure::Folder:
    case SplitFailure::InUse:
    // These carry their whole explanation in the error's reason.
    case SplitFailure::Source: return failed + outcome.error.reason;
    case SplitFailure::Reading:
        return failed + QStringLiteral("读取第 %1 块时出错: ").arg(outcome.failedBlock) +
               outcome.error.reason;
    case SplitFailure::CreatingBlock:
        return failed + QStringLiteral("无法创建文件块 ") + block + QStringLiteral(": ") +
               outcome.error.reason;
    case SplitFailure::WritingBlock:
        return failed + QStringLiteral("复制到文件块 ") + block + QStringLiteral(" 时出错: ") +
               outcome.error.reason;
    case SplitFailure::Unpacking: {
        // The sentence ends in 。 so the notes that follow read as new sentences.
        QString text = failed + QStringLiteral("解压第 %1 块时出错: ").arg(outcome.failedBlock) +
                       outcome.error.reason + QStringLiteral("。");
        // A checksum covers a member's whole text, which may have begun blocks before.
        if (outcome.suspectFrom > 0 && outcome.suspectFrom < outcome.failedBlock)
            text +=
                QStringLiteral("这个校验和对应的内容从第 %1 块开始,第 %1 块起的内容都可能有误。")
                    .arg(outcome.suspectFrom);
        return text + QStringLiteral("已解压出的内容都保留。");
    }
    case SplitFailure::Shrunk:
        // The three numbers are the length when opened, the length found now, and the blocks
        // already written and kept.
        return failed + QStringLiteral("文件在分割时变短了:打开时是 %1 Bytes,现在只有 %2 Bytes。"
                                       "已写完的 %3 块保留。")
                            .arg(outcome.length)
                            .arg(outcome.shrunkTo)
                            .arg(outcome.blocks);
    }
    // Reached only by a failure value the switch does not name; nothing is then told.
    return QString();
}

} // namespace tolvane
