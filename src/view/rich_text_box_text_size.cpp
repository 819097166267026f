// SPDX-License-Identifier: GPL-3.0-or-later
// The view's text size: larger or smaller a point at a time (keys, or the
// wheel with Ctrl), within limits, or the desktop's own.
#include "view/rich_text_box.h"

#include <QEvent>
#include <QFont>
#include <QFontInfo>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

// One notch of an ordinary wheel.
constexpr int WheelStep = 120;

} // namespace

void RichTextBox::setTextSize(int points)
{
    if (points != 0)
        points = std::clamp(points, SmallestTextSize, LargestTextSize);
    if (points == m_textSize)
        return;
    m_textSize = points;
    if (points == 0) {
        setFont(QFont()); // the font it would have, as the window's
    } else {
        QFont larger = font();
        larger.setPointSize(points);
        setFont(larger);
    }
    emit textSizeChanged();
}

void RichTextBox::ZoomText(int steps)
{
    // From the size shown: the default one may be set in pixels.
    const int now = m_textSize != 0 ? m_textSize
                                    : static_cast<int>(std::lround(QFontInfo(font()).pointSizeF()));
    setTextSize(std::clamp(now + steps, SmallestTextSize, LargestTextSize));
}

void RichTextBox::ZoomByWheel(QWheelEvent *event)
{
    // A touchpad turns in small amounts: a step for each notch's worth.
    m_wheelZoom += event->angleDelta().y();
    const int steps = m_wheelZoom / WheelStep;
    m_wheelZoom -= steps * WheelStep;
    if (steps != 0)
        ZoomText(steps);
    event->accept();
}

void RichTextBox::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitGutter(); // the numbers take the text's size
}

} // namespace tolvane
