// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QLabel;
class QSizeGrip;
class QString;
class QWidget;

namespace tolvane {

// The grey bar along the window's bottom edge: the status text, and the
// size-grip mark at its right end.
struct StatusBar {
    QWidget *bar = nullptr;
    QLabel *text = nullptr;
    QSizeGrip *grip = nullptr;
};

StatusBar MakeStatusBar(QWidget *window);
// Full width along the window's bottom edge, as tall as its text needs to show whole.
void PlaceStatusBar(const StatusBar &bar, const QWidget *window);
void SetStatusText(const StatusBar &bar, const QWidget *window, const QString &text);

} // namespace tolvane
