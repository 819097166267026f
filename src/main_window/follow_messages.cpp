// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/follow_messages.h"

#include "base/error.h"
#include "block_store/follow_file.h"
#include "block_store/split_file.h"

namespace tolvane {

// Returns a fixed mark with no arguments, so every caller gets the same text.
QString FollowingMark()
{
    return QStringLiteral("跟随中");
}

QString FollowingPausedMark()
{
    return QStringLiteral("跟随中(显示的文本已修改,暂停更新)");
}

// Gone and Unreadable each give a note. Back gives an empty one, so the status line drops whatever
// note came before.
QString FollowNewsNote(FollowNews news, const Error &error)
{
    switch (news) {
    case FollowNews::Gone:
        return QStringLiteral("文件已不存在,已读入的内容仍可阅读,文件再出现时继续跟随");
    // The fixed prefix is followed by the error's own reason.
    case FollowNews::Unreadable: return QStringLiteral("文件无法读取: ") + error.reason;
    case FollowNews::Back: return QString();
    }
    // Reached only for a value outside the named cases; it gives an empty note.
    return QString();
}

QString FollowEndNote(const FollowOutcome &outcome)
{
    // Formatted once up front, though only Creating and Writing put it into their text.
    const QString block = QString::number(outcome.block);
    switch (outcome.end) {
    // A stop gives no note.
    case FollowEnd::Stopped: return QString();
    case FollowEnd::Truncated: return QStringLiteral("文件变短了,已从头重新打开");
    case FollowEnd::Replaced: return QStringLiteral("文件已被替换,已从头重新打开");
    case FollowEnd::Outgrown: return QStringLiteral("文件已超过一块半,已改为分块阅读");
    case FollowEnd::TooManyBlocks:
        // MaxBlocks is the cap on blocks from split_file.h, put into the note.
        return QStringLiteral("文件块已达 %1 块的上限,已停止跟随").arg(MaxBlocks);
    case FollowEnd::NoFreeSpace: return QStringLiteral("临时空间不足,已停止跟随;已写完的块都保留");
    case FollowEnd::Creating:
        return QStringLiteral("无法创建第 %1 块: ").arg(block) + outcome.error.reason +
               QStringLiteral(",已停止跟随");
    case FollowEnd::Writing:
        return QStringLiteral("写入第 %1 块时出错: ").arg(block) + outcome.error.reason +
               QStringLiteral(",已停止跟随");
    case FollowEnd::Reading:
        return QStringLiteral("读取文件时出错: ") + outcome.error.reason +
               QStringLiteral(",已停止跟随");
    }
    // Reached only for a value outside the named cases; it gives an empty note.
    return QString();
}

} // namespace tolvane
