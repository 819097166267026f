// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/file_choice.h"

#include "platform/common_dialog.h"

#include <QDir>

namespace tolvane {

namespace {

// The file name is cleared before each use, so a cancelled dialog returns empty rather than the
// last choice. Saving lists text files first in the filter, and opening lists all files first.
QString Choose(CommonDialog &dialog, bool save, const QString &title)
{
    dialog.FileName.clear();
    dialog.DialogTitle = title;
    dialog.Flags = CommonDialog::HideReadOnly | CommonDialog::OverwritePrompt;
    dialog.Filter = save ? QStringLiteral("文本文件{*.TXT}|*.txt|所有文件{*.*}|*.*|")
                         : QStringLiteral("所有文件{*.*}|*.*|文本文件{*.TXT}|*.txt|");
    // The dialog starts in the process's current folder.
    dialog.InitDir = QDir::currentPath();
    const bool chosen = save ? dialog.ShowSave() : dialog.ShowOpen();
    return chosen ? dialog.FileName : QString();
}

} // namespace

QString ChooseFileToOpen(CommonDialog &dialog)
{
    return Choose(dialog, false, QStringLiteral("打开文件"));
}

QString ChooseFileToSave(CommonDialog &dialog, const QString &title)
{
    return Choose(dialog, true, title);
}

} // namespace tolvane
