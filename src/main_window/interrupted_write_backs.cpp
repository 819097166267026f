// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/interrupted_write_backs.h"

#include "document/write_back_recovery.h"
#include "main_window/display_path.h"

#include <QString>

namespace tolvane {

// One line per finished file, then two per kept copy, in that order; each line ends in a newline.
QString InterruptedWriteBacksMessage(const InterruptedWriteBacks &interrupted)
{
    QString text;
    for (const QString &file : interrupted.finished)
        text += QStringLiteral("上次写回文件 %1 时程序被中断,现在已用保存的新内容把它写完。\n")
                    .arg(DisplayPath(file));
    for (const KeptCopy &kept : interrupted.kept)
        text += QStringLiteral("上次写回文件 %1 时程序被中断,没能写完(%2)。\n"
                               "写回后的完整内容保存在 %3,请查看后自行处理。\n")
                    .arg(DisplayPath(kept.file), kept.reason, DisplayPath(kept.copy));
    // Drops the last newline. With nothing finished or kept, the message is empty.
    return text.trimmed();
}

} // namespace tolvane
