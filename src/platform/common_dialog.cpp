// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/common_dialog.h"

#include "platform/dialog_filter.h"

#include <QFileDialog>

namespace tolvane {

bool QtCommonDialog::Show(bool save)
{
    QFileDialog dialog(m_parent, DialogTitle, InitDir);
    dialog.setObjectName(QStringLiteral("Dialog1"));
    // Qt's own dialog is used rather than the platform's, together with the options set below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A typed name of a file that does not exist is accepted on open too.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Overwrite confirmation is asked only when the caller set OverwritePrompt.
    if (!(Flags & OverwritePrompt))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(QtNameFilters(Filter));
    // A name the caller left in FileName is preselected in the dialog.
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);

    // Cleared before showing, so a cancel or an empty selection leaves FileName as "".
    FileName.clear();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // Only the first chosen file is kept.
    FileName = dialog.selectedFiles().constFirst();
    return true;
}

bool QtCommonDialog::ShowOpen()
{
    return Show(false);
}
bool QtCommonDialog::ShowSave()
{
    return Show(true);
}

} // namespace tolvane
