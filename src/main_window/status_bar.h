// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QLabel;
class QSizeGrip;
class QWidget;

namespace tolvane {

// The grey bar along the window's bottom edge: the status text, and the
// size-grip mark at its right end; the where label (WhereLabel) goes in it too.
struct StatusBar {
    QWidget *bar = nullptr;
    QLabel *text = nullptr;
    QSizeGrip *grip = nullptr;
};

// The text is a StatusText.
StatusBar MakeStatusBar(QWidget *window);
// Full width along the window's bottom edge, as tall as its text needs to show whole.
void PlaceStatusBar(const StatusBar &bar, const QWidget *window);
// `path`, where `text` holds it, is what is shortened first when the text does not fit.
void SetStatusText(const StatusBar &bar, const QWidget *window, const QString &text,
                   const QString &path = QString());
// The status text gives way to the where label after it (lblWhere, once shown), which is
// always whole: the text is shortened to the room left between them.
void FitStatusText(QWidget *bar);
// The room between the status text and the where label.
int GapBeforeWhere(const QWidget *where);

} // namespace tolvane
