// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/search_messages.h"

#include "base/error.h"

#include <cstdint>

namespace tolvane {

QString SearchFailureMessage(const Error &error)
{
    // Only a pattern too costly on some line gets its own advice; every other failure shows the
    // error's own reason unchanged.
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

// forward tells which end the search passed: true is the end, so it goes on from the start; false
// is the start, so it goes on from the end.
QString WrappedMessage(bool forward)
{
    return forward ? QStringLiteral("已查找到文件末尾,从头继续查找。")
                   : QStringLiteral("已查找到文件开头,从末尾继续查找。");
}

QString NothingOpenMessage()
{
    return QStringLiteral("请先打开文件。");
}

} // namespace tolvane
