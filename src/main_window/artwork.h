// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

#include <functional>

class QLabel;
class QWidget;

namespace tolvane {

// The program's own pictures, drawn rather than shipped.
QPixmap BannerPixmap(); // 450 x 65
QIcon WindowIcon();     // 16, 32, 48, 64, 128 and 256 pixels
QCursor BannerCursor(); // 32 x 32, monochrome, hot spot (6, 2)

// The banner across the top of the main window ("Image1"), framed, with its
// own cursor; a left click on it runs `onClick`.
QLabel *MakeBanner(QWidget *parent, std::function<void()> onClick);

} // namespace tolvane
