// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/hit_cell_accessible.h"

#include "tool_windows/hit_table.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QHeaderView>
#include <QWidget>

namespace tolvane {

// No table or no model counts as zero rows. isValid then rejects every row but the header, row -1.
int HitCellAccessible::Rows(const HitTable *table)
{
    return table && table->model() ? table->model()->rowCount() : 0;
}

// Every row has one height, counted from the top row: with top row 10 and height 20, row 13 starts
// at y 60. A row above the top gets a negative y.
QRect HitCellAccessible::RowPlace(const HitTable *table, int row)
{
    return {0, (row - table->topRow()) * table->rowHeight(), table->viewport()->width(),
            table->rowHeight()};
}

// A hidden table has nothing on view, however it is scrolled.
bool HitCellAccessible::RowOnView(const HitTable *table, int row)
{
    return table->isVisible() && RowPlace(table, row).intersects(table->viewport()->rect());
}

HitCellAccessible::HitCellAccessible(HitTable *table, int row, int column)
    : m_table(table), m_row(row), m_column(column)
{
}

bool HitCellAccessible::isValid() const
{
    // m_table is a QPointer, so it reads as null once the table is destroyed. A cell still held by
    // an assistive tool then reports itself invalid.
    const HitTable *view = m_table;
    if (!view || !view->model() || m_column < 0 || m_column >= view->model()->columnCount())
        return false;
    // Row -1 is the header. A row at or past the model's count, as after the list is cleared,
    // makes the cell invalid.
    return m_row >= -1 && m_row < Rows(view);
}

QAccessibleInterface *HitCellAccessible::parent() const
{
    return QAccessible::queryAccessibleInterface(m_table.data());
}

QWindow *HitCellAccessible::window() const
{
    const QAccessibleInterface *table = parent();
    return table ? table->window() : nullptr;
}

QRect HitCellAccessible::Place(bool local) const
{
    if (!isValid())
        return {};
    const HitTable *view = m_table;
    const QHeaderView *header = view->header();
    // sectionViewportPosition already takes off the horizontal scroll, so x is where the column
    // shows now.
    const int x = header->sectionViewportPosition(m_column);
    const int width = header->sectionSize(m_column);
    // Header cells lie in the header widget, not the viewport, so they map to the screen from
    // there.
    if (m_row < 0) {
        const QRect place(x, 0, width, header->height());
        return local ? place : QRect(header->mapToGlobal(place.topLeft()), place.size());
    }
    const QRect row = RowPlace(view, m_row);
    const QRect place(x, row.top(), width, row.height());
    return local ? place : QRect(view->viewport()->mapToGlobal(place.topLeft()), place.size());
}

bool HitCellAccessible::onView() const
{
    if (!isValid())
        return false;
    if (m_row < 0)
        return m_table->isVisible() && !m_table->header()->isHidden();
    // RowOnView tests only the row's band across the whole width; the second test drops a cell
    // whose column lies outside the viewport.
    return RowOnView(m_table, m_row) &&
           Place(true).intersects(m_table->viewport()->rect()); // a column scrolled away: not
}

QString HitCellAccessible::text(QAccessible::Text t) const
{
    // Name and Value both give the text shown in the cell; any other kind of text is empty.
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
        return {};
    const QAbstractItemModel *model = m_table->model();
    if (m_row < 0)
        return model->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString();
    return model->data(model->index(m_row, m_column), Qt::DisplayRole).toString();
}

QAccessible::Role HitCellAccessible::role() const
{
    return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
}

QAccessible::State HitCellAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    if (!onView()) {
        state.invisible = true;
        state.offscreen = true;
    }
    if (m_row < 0)
        return state;
    state.selectable = true;
    state.focusable = true;
    state.selected = isSelected();
    // Only column 0 of the current row reports focus, so a tool hears of one focused cell, not one
    // per column.
    state.focused = state.selected && m_column == 0 && m_table->hasFocus();
    return state;
}

void *HitCellAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Header cells offer no table-cell interface and answer only as plain interfaces.
    if (type == QAccessible::TableCellInterface && m_row >= 0)
        return static_cast<QAccessibleTableCellInterface *>(this);
    return nullptr;
}

bool HitCellAccessible::isSelected() const
{
    // Selection is the current row: at most one row, and every cell of it.
    return isValid() && m_row >= 0 && m_row == m_table->currentRow();
}

QList<QAccessibleInterface *> HitCellAccessible::columnHeaderCells() const
{
    QAccessibleInterface *table = parent();
    // The table's interface is asked for its child at the column's index, taken as that column's
    // header.
    QAccessibleInterface *header = table && isValid() ? table->child(m_column) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

} // namespace tolvane
