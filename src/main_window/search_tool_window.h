// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace tolvane {

// A tool window of the main window's search (查找, 查找结果). Esc in it
// stops a running search, else closes it; it never reaches the main window,
// whose Esc closes the program.
class SearchToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit SearchToolWindow(QWidget *owner) : QWidget(owner, Qt::Tool) {}
    void setSearching(bool searching) { m_searching = searching; }

signals:
    void cancelRequested();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_searching = false;
};

// Moves a tool window to `where`, or as near as keeps it whole on the screen.
void PlaceBeside(QWidget *tool, QPoint where);

} // namespace tolvane
