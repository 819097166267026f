// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/hit_table.h"

#include "tool_windows/hit_table_accessible.h"

#include <QAbstractItemModel>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace tolvane {

// Rows are painted straight from the model with no item widgets, and only the rows on view are
// painted.
HitTable::HitTable(QWidget *parent) : QAbstractScrollArea(parent)
{
    HitTableAccessible::Install();
    setFocusPolicy(Qt::StrongFocus);
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setSectionsClickable(false);
    m_header->setStretchLastSection(true);
    // Every row has this one height: the font's height plus 4 pixels of room.
    m_rowHeight = fontMetrics().height() + 4;
    // The vertical bar counts rows, not pixels: its value is the top row on view.
    verticalScrollBar()->setSingleStep(1);
    connect(m_header, &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_header,
            [this](int value) { m_header->setOffset(value); });
}

void HitTable::setModel(QAbstractItemModel *model)
{
    m_model = model;
    m_header->setModel(model);
    // When rows come or go, a current row past the end is pulled back to the last one, or to -1
    // when none is left. The range is then redone and assistive tools are told, given the row
    // before.
    const auto changed = [this] {
        const int previous = m_current;
        if (m_current >= rowCount())
            m_current = rowCount() - 1;
        UpdateRange();
        viewport()->update();
        HitTableAccessible::TellCurrent(this, previous);
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
    // A reset drops the current row and scrolls to the top before the shared update.
    connect(model, &QAbstractItemModel::modelReset, this, [this, changed] {
        m_current = -1;
        verticalScrollBar()->setValue(0);
        changed();
    });
    // After the above: the table is as the model says when it is told.
    HitTableAccessible::Follow(this, model);
    UpdateRange();
}

int HitTable::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

int HitTable::RowsOnView() const
{
    // At least one, so paging and the scroll range still work in a viewport shorter than a row.
    return std::max(1, viewport()->height() / m_rowHeight);
}

int HitTable::topRow() const
{
    return verticalScrollBar()->value();
}

int HitTable::RowAt(int y) const
{
    // With top row 100, row height 20 and y 45, this gives row 102. A point below the last row
    // gives -1.
    const int row = topRow() + y / m_rowHeight;
    return row < rowCount() ? row : -1;
}

void HitTable::UpdateRange()
{
    // Room for the header is kept as a margin above the viewport, and the header is placed in it
    // by hand.
    const int header = m_header->sizeHint().height();
    setViewportMargins(0, header, 0, 0);
    m_header->setGeometry(frameWidth(), frameWidth(), viewport()->width(), header);
    // The maximum lets the last page end on the last row: 1000 rows with 25 on view give values 0
    // to 975.
    verticalScrollBar()->setRange(0, std::max(0, rowCount() - RowsOnView()));
    verticalScrollBar()->setPageStep(RowsOnView());
    horizontalScrollBar()->setRange(0, std::max(0, m_header->length() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void HitTable::setCurrentRow(int row, bool top)
{
    // An empty table keeps its current row, -1 after a reset.
    if (rowCount() == 0)
        return;
    const int previous = m_current;
    // Out-of-range rows from the keys are clamped here, so paging past either end stops at the
    // first or last row.
    m_current = std::clamp(row, 0, rowCount() - 1);
    // With `top`, the row goes to the top of the view. Otherwise the view scrolls only when the
    // row is off it, and by as little as it can: with 25 on view and top 0, row 40 makes 16 the
    // top.
    if (top || m_current < topRow())
        verticalScrollBar()->setValue(m_current);
    else if (m_current >= topRow() + RowsOnView())
        verticalScrollBar()->setValue(m_current - RowsOnView() + 1);
    viewport()->update();
    HitTableAccessible::TellCurrent(this, previous);
}

// Painting reads the scroll bars itself, so a scroll needs only a repaint, not the default pixel
// move.
void HitTable::scrollContentsBy(int, int)
{
    viewport()->update();
}

void HitTable::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateRange();
}

void HitTable::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    if (!m_model)
        return;
    const int first = topRow();
    // One row more than fits, for the part row at the bottom edge.
    const int last = std::min(rowCount(), first + RowsOnView() + 1);
    const int offset = horizontalScrollBar()->value();
    const int columns = m_model->columnCount();
    for (int row = first; row < last; ++row) {
        const QRect line(0, (row - first) * m_rowHeight, viewport()->width(), m_rowHeight);
        const bool current = row == m_current;
        if (current)
            painter.fillRect(line,
                             palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                             QPalette::Highlight));
        painter.setPen(palette().color(current ? QPalette::HighlightedText : QPalette::Text));
        for (int column = 0; column < columns; ++column) {
            // Columns follow the header's sections, moved left by the horizontal scroll, with 4
            // pixels of padding on each side.
            const int x = m_header->sectionPosition(column) - offset;
            const QRect cell(x + 4, line.top(), m_header->sectionSize(column) - 8, m_rowHeight);
            const QString text = m_model->data(m_model->index(row, column)).toString();
            painter.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft,
                             fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
        }
        painter.setPen(palette().color(QPalette::Midlight));
        painter.drawLine(line.bottomLeft(), line.bottomRight());
    }
}

void HitTable::keyPressEvent(QKeyEvent *event)
{
    // With no current row, Up and paging start from row 0; setCurrentRow clamps whatever results.
    const int current = std::max(m_current, 0);
    switch (event->key()) {
    case Qt::Key_Up: setCurrentRow(current - 1); break;
    // Down with no current row picks row 0, not row 1.
    case Qt::Key_Down: setCurrentRow(m_current < 0 ? 0 : current + 1); break;
    case Qt::Key_PageUp: setCurrentRow(current - RowsOnView()); break;
    case Qt::Key_PageDown: setCurrentRow(current + RowsOnView()); break;
    case Qt::Key_Home: setCurrentRow(0); break;
    case Qt::Key_End: setCurrentRow(rowCount() - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_current >= 0)
            emit activated(m_current);
        break;
    // Any other key goes on to the scroll area, and this function returns before the accept below.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void HitTable::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    HitTableAccessible::TellFocusSoon(this);
}

void HitTable::mousePressEvent(QMouseEvent *event)
{
    // A click below the last row leaves the current row as it was.
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0)
        setCurrentRow(row);
}

void HitTable::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0) {
        setCurrentRow(row);
        // A double click both selects the row and activates it, as Enter does for the current row.
        emit activated(row);
    }
}

} // namespace tolvane
