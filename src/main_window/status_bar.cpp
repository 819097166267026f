// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/status_bar.h"

#include "main_window/status_text.h"
#include "platform/twips.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSizeGrip>
#include <QWidget>

#include <algorithm>

namespace tolvane {

// The bar, its text and its grip are created as children of window, so Qt deletes them with it;
// the returned struct only points at them.
StatusBar MakeStatusBar(QWidget *window)
{
    StatusBar made;
    made.bar = new QWidget(window);
    made.bar->setObjectName(QStringLiteral("Picture1"));
    made.bar->setGeometry(TwipsRect(0, 4860, 7380, 225));
    made.bar->setAutoFillBackground(true);
    QPalette colours = made.bar->palette();
    colours.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    colours.setColor(QPalette::WindowText, window->palette().color(QPalette::WindowText));
    made.bar->setPalette(colours);

    made.text = new StatusText(QStringLiteral("状态: 正在等待打开文件..."), made.bar);
    made.text->setObjectName(QStringLiteral("lblState"));
    made.text->move(Twips(90), Twips(30));
    made.text->adjustSize();
    // Placed after the text is sized, because the bar's height follows the text's bottom edge.
    PlaceStatusBar(made, window);

    // The mark also resizes the window.
    made.grip = new QSizeGrip(made.bar);
    made.grip->setObjectName(QStringLiteral("Label1"));
    made.grip->setGeometry(TwipsRect(7080, -90, 300, 300));
    return made;
}

void PlaceStatusBar(const StatusBar &bar, const QWidget *window)
{
    // Only the status bar follows the window.
    const int height = std::max(Twips(225), bar.text->y() + bar.text->height());
    // At least the designed height, taller when the text's bottom reaches lower; its bottom edge
    // is the window's bottom edge.
    bar.bar->setGeometry(0, window->height() - height, window->width(), height);
    // Fitted after resizing, because the room for the text depends on the bar's new width.
    FitStatusText(bar.bar);
}

void SetStatusText(const StatusBar &bar, const QWidget *window, const QString &text,
                   const QString &path)
{
    // If the label is not a StatusText, nothing is set, but the bar is still placed.
    if (auto *status = qobject_cast<StatusText *>(bar.text))
        status->setWhole(text, path);
    PlaceStatusBar(bar, window);
}

void FitStatusText(QWidget *bar)
{
    // Only direct children of the bar count, so a widget nested deeper is never taken for the
    // text, grip or where label.
    auto *text = bar->findChild<StatusText *>(QString(), Qt::FindDirectChildrenOnly);
    if (!text)
        return;
    // Up to the size-grip mark at the right end, less the where label and the gap before it.
    int right = bar->width();
    if (const auto *grip = bar->findChild<QSizeGrip *>(QString(), Qt::FindDirectChildrenOnly))
        right -= grip->width();
    const auto *where =
        bar->findChild<QLabel *>(QStringLiteral("lblWhere"), Qt::FindDirectChildrenOnly);
    // A hidden where label takes no room, so the text may use its space.
    if (where && !where->isHidden())
        right -= GapBeforeWhere(where) + where->sizeHint().width();
    // The room is measured from the text's left edge. Example: a 600-pixel bar, a 20-pixel grip, a
    // 24-pixel gap and a 100-pixel label leave 456 minus the text's x.
    text->Fit(right - text->x());
}

int GapBeforeWhere(const QWidget *where)
{
    // Four spaces in the label's own font, so the gap grows with its text size.
    return where->fontMetrics().horizontalAdvance(QStringLiteral("    "));
}

} // namespace tolvane
