// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/file_choice.h"

#include "platform/common_dialog.h"

#include <QDir>

namespace tolvane {

namespace {

QString Choose(CommonDialog &dialog, bool save)
{
    dialog.FileName.clear();
    dialog.DialogTitle = save ? QStringLiteral("保存文件") : QStringLiteral("打开文件");
    dialog.Flags = CommonDialog::HideReadOnly | CommonDialog::OverwritePrompt;
    dialog.Filter = save ? QStringLiteral("文本文件{*.TXT}|*.txt|所有文件{*.*}|*.*|")
                         : QStringLiteral("所有文件{*.*}|*.*|文本文件{*.TXT}|*.txt|");
    dialog.InitDir = QDir::currentPath();
    const bool chosen = save ? dialog.ShowSave() : dialog.ShowOpen();
    return chosen ? dialog.FileName : QString();
}

} // namespace

QString ChooseFileToOpen(CommonDialog &dialog)
{
    return Choose(dialog, false);
}

QString ChooseFileToSave(CommonDialog &dialog)
{
    return Choose(dialog, true);
}

} // namespace tolvane
