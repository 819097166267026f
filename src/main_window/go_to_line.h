// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;

namespace tolvane {

// The dialog "转到行": a line number from 1 to the number of lines.
class GoToLineDialog : public QDialog {
    Q_OBJECT
public:
    GoToLineDialog(std::int64_t lines, bool complete, QWidget *parent);
    QString text() const;

private:
    QLineEdit *m_line = nullptr;
};

} // namespace tolvane
