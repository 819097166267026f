// SPDX-License-Identifier: GPL-3.0-or-later
// The view's line numbers: a gutter beside the text, painted for the lines on
// view only, each number found without walking the text.
#include "view/rich_text_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Room left and right of the numbers, in pixels.
constexpr int GutterPadding = 4;

class Gutter : public QWidget {
public:
    Gutter(QWidget *parent, std::function<void(QPaintEvent *)> paint)
        : QWidget(parent), m_paint(std::move(paint))
    {
        setObjectName(QStringLiteral("lineNumbers"));
    }

protected:
    void paintEvent(QPaintEvent *event) override { m_paint(event); }

private:
    std::function<void(QPaintEvent *)> m_paint;
};

int Digits(qint64 number)
{
    int digits = 1;
    for (; number >= 10; number /= 10)
        ++digits;
    return digits;
}

} // namespace

void RichTextBox::setLineNumbersShown(bool on)
{
    if (on == lineNumbersShown())
        return;
    if (!m_gutter) {
        m_gutter = new Gutter(this, [this](QPaintEvent *event) { PaintLineNumbers(event); });
        // A text coming in (or emptied to load the next) never narrows it:
        // each change of width would lay the text out again.
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { FitGutter(false); });
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
            if (!lineNumbersShown())
                return;
            if (dy != 0)
                m_gutter->scroll(0, dy);
            else
                m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
        });
        // What was counted of the text before a change stands.
        connect(document(), &QTextDocument::contentsChange, this,
                [this](int position, int, int) { TextChangedFrom(position); });
        m_pieces.clear();
        m_piecesKnown = 0;
    }
    m_gutter->setVisible(on);
    FitGutter();
}

void RichTextBox::setLineNumbers(qint64 first, qint64 widest)
{
    const bool renumbered = first != m_firstLine;
    m_firstLine = first;
    m_widestLine = widest;
    if (!lineNumbersShown())
        return;
    FitGutter(); // as narrow as this text and its file let it be
    if (renumbered)
        m_gutter->update();
}

void RichTextBox::FitGutter(bool narrower)
{
    if (!lineNumbersShown()) {
        if (viewportMargins().left() != 0)
            setViewportMargins(0, 0, 0, 0);
        return;
    }
    // blockCount() is at least the lines: wide enough, and found at once.
    const qint64 widest = std::max(m_firstLine + document()->blockCount() - 1, m_widestLine);
    const int width =
        2 * GutterPadding + fontMetrics().horizontalAdvance(QLatin1Char('9')) * Digits(widest);
    // A change of width lays the text out again: only when it changes.
    if (viewportMargins().left() != width && (narrower || width > viewportMargins().left()))
        setViewportMargins(width, 0, 0, 0);
    PlaceGutter();
}

void RichTextBox::PlaceGutter()
{
    if (!m_gutter)
        return;
    const QRect area = contentsRect();
    m_gutter->setGeometry(area.left(), area.top(), viewportMargins().left(), area.height());
}

void RichTextBox::TextChangedFrom(int position)
{
    const QTextBlock block = document()->findBlock(position);
    const int number = block.isValid() ? block.blockNumber() : document()->blockCount();
    if (number >= m_piecesKnown)
        return;
    m_pieces.erase(std::lower_bound(m_pieces.begin(), m_pieces.end(), number), m_pieces.end());
    m_piecesKnown = number;
}

int RichTextBox::PiecesBefore(int block) const
{
    if (block > m_piecesKnown) {
        // Only a text with long lines has pieces to count.
        if (m_softBreaks) {
            for (QTextBlock b = document()->findBlockByNumber(m_piecesKnown);
                 b.isValid() && b.blockNumber() < block; b = b.next())
                if (b.userState() == Continuation)
                    m_pieces.push_back(b.blockNumber());
        }
        m_piecesKnown = block;
    }
    return static_cast<int>(std::lower_bound(m_pieces.begin(), m_pieces.end(), block) -
                            m_pieces.begin());
}

void RichTextBox::ForEachNumberOnView(
    int bottom, const std::function<void(const QTextBlock &, int, qint64)> &number) const
{
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid())
        return;
    // The line of the first paragraph on view: its number less the pieces
    // before it, less one more when it is a piece itself.
    qint64 line = block.blockNumber() - PiecesBefore(block.blockNumber()) -
                  (block.userState() == Continuation ? 1 : 0);
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    for (bool first = true; block.isValid() && top <= bottom; block = block.next(), first = false) {
        const bool starts = block.userState() != Continuation;
        if (starts && !first)
            ++line;
        if (starts && block.isVisible())
            number(block, qRound(top), m_firstLine + line);
        top += blockBoundingRect(block).height();
    }
}

void RichTextBox::PaintLineNumbers(QPaintEvent *event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int width = m_gutter->width() - GutterPadding;
    const int height = fontMetrics().height();
    ForEachNumberOnView(event->rect().bottom(), [&](const QTextBlock &, int top, qint64 number) {
        if (top + height >= event->rect().top())
            painter.drawText(0, top, width, height, Qt::AlignRight, QString::number(number));
    });
}

std::vector<RichTextBox::NumberOnView> RichTextBox::lineNumbersOnView() const
{
    std::vector<NumberOnView> numbers;
    if (!lineNumbersShown())
        return numbers;
    ForEachNumberOnView(viewport()->height(), [&](const QTextBlock &block, int, qint64 number) {
        numbers.push_back(NumberOnView{number, block.position()});
    });
    return numbers;
}

} // namespace tolvane
