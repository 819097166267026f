// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/search_messages.h"

#include "base/error.h"

#include <algorithm>
#include <cstdint>

namespace tolvane {

QString SearchFailureMessage(const Error &error)
{
    // A TooComplex error gets a fixed sentence asking for a simpler expression; every other error
    // shows its own reason text.
    if (error.kind == ErrorKind::TooComplex)
        return QStringLiteral(
            "这个正则表达式在某一行上需要的计算太多,查找已停止。请换一个更简单的写法。");
    return error.reason;
}

QString BlockSkippedMessage(std::int64_t block, const Error &error)
{
    return QStringLiteral("第 %1 块无法读取,已跳过:%2").arg(block).arg(error.reason);
}

QString NotFoundMessage(const QString &pattern)
{
    return QStringLiteral("找不到“%1”。").arg(pattern);
}

QString WrappedMessage(bool forward)
{
    return forward ? QStringLiteral("已查找到文件末尾,从头继续查找。")
                   : QStringLiteral("已查找到文件开头,从末尾继续查找。");
}

QString NothingOpenMessage()
{
    return QStringLiteral("请先打开文件。");
}

QString WaitingForBlockMessage(std::int64_t block, std::int64_t done, std::int64_t total)
{
    // The percentage is capped at 99, so the wait never reads as complete while the block is still
    // missing. A total of 0 shows 0. Example: 995 of 1000 gives 99.
    const std::int64_t percent = total > 0 ? std::min<std::int64_t>(99, done * 100 / total) : 0;
    return QStringLiteral("第 %1 块还没有分割出来,正在等待(已分割 %2%),按 Esc 停止。")
        .arg(block)
        .arg(percent);
}

QString SavingMessage(std::int64_t rowsDone, std::int64_t rows)
{
    return QStringLiteral("正在保存结果(%1 / %2)……").arg(rowsDone).arg(rows);
}

QString SavedMessage(std::int64_t lines, const QString &path, bool partial)
{
    if (partial)
        return QStringLiteral("查找还没有结束,已把目前列出的 %1 行保存到 %2").arg(lines).arg(path);
    return QStringLiteral("已把 %1 行保存到 %2").arg(lines).arg(path);
}

QString SaveFailedMessage(const QString &path, const Error &error)
{
    // The two-argument arg fills both markers at once, so a "%1" inside the path is not taken as a
    // marker.
    return QStringLiteral("保存结果到 %1 失败\n%2").arg(path, error.reason);
}

} // namespace tolvane
