// SPDX-License-Identifier: GPL-3.0-or-later
// The view's marks: places drawn with a background, those on view only.
#include "view/rich_text_box.h"

#include <QColor>
#include <QPoint>
#include <QResizeEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Drawn at most at once: a screen of lines full of hits is far fewer.
constexpr int MostDrawn = 20000;

QColor MarkColor()
{
    return QColor(0xFF, 0xE0, 0x70);
}

} // namespace

// The base class lays out first so the gutter fits the new contents rectangle; lines on view
// change, so the marks are redrawn.
void RichTextBox::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    PlaceGutter();
    DrawHighlightsSoon(); // more lines, or fewer, on view
}

// Marks must be sorted by line: DrawHighlights finds the first one on view with a binary search.
void RichTextBox::SetHighlights(std::vector<Highlight> highlights)
{
    m_highlights = std::move(highlights);
    DrawHighlightsSoon();
}

void RichTextBox::DrawHighlightsSoon()
{
    // Calls in one turn of the event loop share one redraw; the flag is cleared before drawing so
    // that a later call queues again.
    if (m_highlightsQueued)
        return;
    m_highlightsQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_highlightsQueued = false;
        DrawHighlights();
    });
}

void RichTextBox::DrawHighlights()
{
    QList<QTextEdit::ExtraSelection> drawn;
    if (!m_highlights.empty()) {
        // Only marks from the line at the viewport's top-left corner to the one at its
        // bottom-right corner are drawn.
        const qint64 top = PlaceOf(cursorForPosition(QPoint(0, 0)).position()).line;
        const qint64 bottom =
            PlaceOf(cursorForPosition(QPoint(viewport()->width(), viewport()->height())).position())
                .line;
        const auto first = std::lower_bound(
            m_highlights.begin(), m_highlights.end(), top,
            [](const Highlight &mark, qint64 line) { return mark.place.line < line; });
        for (auto it = first; it != m_highlights.end() && it->place.line <= bottom; ++it) {
            if (drawn.size() >= MostDrawn)
                break;
            QTextEdit::ExtraSelection selection;
            selection.format.setBackground(MarkColor());
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(PositionOf(it->place));
            // A mark of length zero is still drawn one column wide: at column 5 it covers 5 to 6.
            selection.cursor.setPosition(
                PositionOf(
                    Place{it->place.line, it->place.column + std::max<qint64>(it->length, 1)}),
                QTextCursor::KeepAnchor);
            drawn.append(selection);
        }
    }
    // With no marks now and none drawn before, the selections are left as they are.
    if (!drawn.isEmpty() || !extraSelections().isEmpty())
        setExtraSelections(drawn);
}

} // namespace tolvane
