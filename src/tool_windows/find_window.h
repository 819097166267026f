// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/matcher.h"
#include "tool_windows/search_tool_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvane {

// The small window "查找": what to find and how, and the three ways to go.
// It only asks; the main window searches.
class FindWindow : public SearchToolWindow {
    Q_OBJECT
public:
    explicit FindWindow(QWidget *owner);

    QString text() const;
    void setText(const QString &text);
    // The focus in the box, its text selected: what is typed replaces it.
    void FocusText();
    SearchOptions options() const;
    // A line under the buttons: why nothing was found, an expression's fault.
    void setMessage(const QString &message);
    QString message() const;

signals:
    void findNext();
    void findPrevious();
    void findAll();

private:
    void Ask(void (FindWindow::*signal)());

    QLineEdit *m_text = nullptr;
    QCheckBox *m_case = nullptr;
    QCheckBox *m_regex = nullptr;
    QCheckBox *m_invert = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_all = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace tolvane
