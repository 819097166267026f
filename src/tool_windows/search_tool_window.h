// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

namespace tolvane {

// A tool window of the main window's search (查找, 查找结果). Esc in it
// stops a running search, else closes it; it never reaches the main window,
// whose Esc closes the program. Its own access keys are its own, not the
// main window's (保存(&S) there, 保存结果(&S) here).
class SearchToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit SearchToolWindow(QWidget *owner) : QWidget(owner, Qt::Tool) {}
    void setSearching(bool searching) { m_searching = searching; }

signals:
    void cancelRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The control of this window whose access key (Alt and a letter) `key` is.
    QWidget *AccessKeyControl(const QKeyEvent &key) const;

    bool m_searching = false;
    // Its access key pressed: the control that takes it, once the key comes.
    QPointer<QWidget> m_accessed;
};

// Moves a tool window to `where`, or as near as keeps it whole on the screen.
void PlaceBeside(QWidget *tool, QPoint where);

} // namespace tolvane
