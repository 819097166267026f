// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <utility>

class QLabel;
class QLineEdit;

namespace tolvane {

// The dialog "转到行": a line number from 1 to the number of lines.
class GoToLineDialog : public QDialog {
    Q_OBJECT
public:
    GoToLineDialog(std::int64_t lines, bool complete, QWidget *parent);
    QString text() const;
    // Goes to the line typed when it is accepted; a false answer (the user
    // told why) keeps the dialog open, the text selected to type again.
    void setCheck(std::function<bool(const QString &)> check) { m_check = std::move(check); }
    void accept() override;

private:
    QLineEdit *m_line = nullptr;
    std::function<bool(const QString &)> m_check;
};

} // namespace tolvane
