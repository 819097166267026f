// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace tolvane {

class CommonDialog;

// The file the user chooses to open, or to save the text on view as, in the
// dialog "打开文件" or "保存文件"; empty when the dialog is cancelled.
QString ChooseFileToOpen(CommonDialog &dialog);
QString ChooseFileToSave(CommonDialog &dialog, const QString &title = QStringLiteral("保存文件"));

} // namespace tolvane
