// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvane {

class MessageBoxes;

// Shows and changes the block size, and stores it for later runs.
class frmOption : public QDialog {
    Q_OBJECT
public:
    frmOption(MessageBoxes &boxes, QWidget *parent = nullptr);

    void txtFileSize_Change();
    void cmdOk_Click();

private:
    MessageBoxes &m_boxes;
    QLabel *Label3 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtFileSize = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdCancel = nullptr;
};

} // namespace tolvane
