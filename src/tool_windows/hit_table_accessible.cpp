// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/hit_table_accessible.h"

#include "tool_windows/hit_cell_accessible.h"
#include "tool_windows/hit_table.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QHeaderView>
#include <QLatin1String>
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tolvane {

namespace {

QAccessibleInterface *MakeForHitTable(const QString &className, QObject *object)
{
    // Asked with each class name up the object's chain: only HitTable's own.
    if (object && object->isWidgetType() &&
        className == QLatin1String(HitTable::staticMetaObject.className()))
        return new HitTableAccessible(static_cast<HitTable *>(object));
    return nullptr;
}

HitTableAccessible *AccessibleOf(HitTable *table)
{
    return dynamic_cast<HitTableAccessible *>(QAccessible::queryAccessibleInterface(table));
}

void TellRows(HitTable *table, QAccessibleTableModelChangeEvent::ModelChangeType change,
              int first = -1, int last = -1)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(table, change);
    event.setFirstRow(first);
    event.setLastRow(last);
    QAccessible::updateAccessibility(&event);
}

} // namespace

HitTableAccessible::HitTableAccessible(HitTable *table)
    : QAccessibleWidget(table, QAccessible::Table)
{
}

HitTableAccessible::~HitTableAccessible()
{
    // Each id still kept in m_cells, header cells included, is unmade here: Qt's cache owns the
    // cells, and this table is what keeps their ids.
    for (const auto &[index, id] : m_cells)
        QAccessible::deleteAccessibleInterface(id);
}

void HitTableAccessible::Install()
{
    QAccessible::installFactory(MakeForHitTable); // a second time is no more
}

void HitTableAccessible::Follow(HitTable *table, QAbstractItemModel *model)
{
    using Change = QAccessibleTableModelChangeEvent;
    // With the table as the context object, each connection ends when the table is destroyed, so
    // the lambdas never run with a dead table.
    QObject::connect(model, &QAbstractItemModel::modelReset, table,
                     [table] { TellRows(table, Change::ModelReset); });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, table,
                     [table](const QModelIndex &, int first, int last) {
                         TellRows(table, Change::RowsInserted, first, last);
                     });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, table,
                     [table](const QModelIndex &, int first, int last) {
                         TellRows(table, Change::RowsRemoved, first, last);
                     });
}

void HitTableAccessible::TellCurrent(HitTable *table, int previous)
{
    const int current = table->currentRow();
    // A row that did not change sends nothing; this also covers -1 to -1, a table that had no
    // current row and still has none.
    if (!QAccessible::isActive() || current == previous)
        return;
    const HitTableAccessible *accessible = AccessibleOf(table);
    if (!accessible)
        return;
    // The cell of the first column stands for its row, as the current
    // index does in Qt's own views that select whole rows.
    if (previous >= 0 && previous < HitCellAccessible::Rows(table)) {
        QAccessibleEvent unselected(table, QAccessible::SelectionRemove);
        unselected.setChild(accessible->ChildIndex(previous, 0));
        QAccessible::updateAccessibility(&unselected);
    }
    // A current row of -1, when there are no rows, sends only the removal.
    if (current >= 0) {
        QAccessibleEvent selected(table, QAccessible::Selection);
        selected.setChild(accessible->ChildIndex(current, 0));
        QAccessible::updateAccessibility(&selected);
        TellFocus(table);
    }
}

void HitTableAccessible::TellFocusSoon(HitTable *table)
{
    // The zero-time single shot runs once focusInEvent has returned and Qt has told of the focus
    // on the table, so the row is told last. With the table as context, it is dropped if the table
    // goes first.
    if (QAccessible::isActive())
        QTimer::singleShot(0, table, [table] { TellFocus(table); });
}

void HitTableAccessible::TellFocus(HitTable *table)
{
    const int current = table->currentRow();
    // The row is told as focused only while the table has the keyboard focus.
    if (!QAccessible::isActive() || !table->hasFocus() || current < 0)
        return;
    if (const HitTableAccessible *accessible = AccessibleOf(table)) {
        QAccessibleEvent focus(table, QAccessible::Focus);
        focus.setChild(accessible->ChildIndex(current, 0));
        QAccessible::updateAccessibility(&focus);
    }
}

HitTable *HitTableAccessible::table() const
{
    // The factory makes this interface only for a HitTable, so the cast holds. widget() can be
    // null once the widget is gone, and the callers below check for that.
    return static_cast<HitTable *>(widget());
}

int HitTableAccessible::columns() const
{
    const HitTable *view = table();
    // With no model there are no columns, so childCount is 0 and child() answers nullptr.
    return view && view->model() ? view->model()->columnCount() : 0;
}

int HitTableAccessible::current() const
{
    const HitTable *view = table();
    return view ? view->currentRow() : -1;
}

void *HitTableAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int HitTableAccessible::rowCount() const
{
    return HitCellAccessible::Rows(table());
}

int HitTableAccessible::childCount() const
{
    // The product is taken in 64 bits and then clamped to INT_MAX. For example, 1,000,000,000 rows
    // and 4 columns give 4,000,000,004 children. With 10 rows and 3 columns there are 33 children,
    // and 0–2 are the headers.
    const std::int64_t count = (static_cast<std::int64_t>(rowCount()) + 1) * columns();
    return static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
}

QAccessibleInterface *HitTableAccessible::child(int index) const
{
    const int width = columns();
    if (index < 0 || index >= childCount() || width <= 0)
        return nullptr;
    // This is the inverse of ChildIndex: index 7 with 3 columns gives row 7/3 - 1 = 1 and column 7
    // % 3 = 1. Indexes 0–2 give row -1, the headers.
    return Cell(index / width - 1, index % width);
}

int HitTableAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *cell = dynamic_cast<const HitCellAccessible *>(child);
    // A cell that belongs to another table, or anything that is not a cell, answers -1, meaning it
    // is not a child.
    if (!cell || cell->view() != table())
        return -1;
    return ChildIndex(cell->rowIndex(), cell->columnIndex());
}

QAccessibleInterface *HitTableAccessible::childAt(int x, int y) const
{
    // Not QAccessibleWidget's: it would ask every child.
    const HitTable *view = table();
    if (!view || !view->isVisible())
        return nullptr;
    const QPoint inView = view->viewport()->mapFromGlobal(QPoint(x, y));
    if (view->viewport()->rect().contains(inView)) {
        // Example: top row 100, row height 20 and y 45 give row 102. The header's logicalIndexAt
        // allows for moved sections and answers -1 past the last one. Points below the last row
        // answer nothing.
        const int row = view->topRow() + inView.y() / view->rowHeight();
        const int column = view->header()->logicalIndexAt(inView.x());
        return row < rowCount() && column >= 0 ? Cell(row, column) : nullptr;
    }
    // Outside the viewport, the point may fall on the header, whose cells are row -1.
    const QPoint inHeader = view->header()->mapFromGlobal(QPoint(x, y));
    const int column = view->header()->logicalIndexAt(inHeader.x());
    return view->header()->rect().contains(inHeader) && column >= 0 ? Cell(-1, column) : nullptr;
}

QAccessibleInterface *HitTableAccessible::focusChild() const
{
    const HitTable *view = table();
    // This matches TellFocus: while the table has the focus, the current row's first cell is the
    // focused child.
    if (view && view->hasFocus() && current() >= 0 && current() < rowCount())
        return Cell(current(), 0);
    return QAccessibleWidget::focusChild();
}

QAccessibleInterface *HitTableAccessible::cellAt(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columns())
        return nullptr;
    return Cell(row, column);
}

int HitTableAccessible::selectedCellCount() const
{
    // At most one row is ever selected, so the count is either 0 or the number of columns.
    return selectedRowCount() * columns();
}

QList<QAccessibleInterface *> HitTableAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    if (selectedRowCount() > 0)
        for (int column = 0; column < columns(); ++column)
            cells.append(Cell(current(), column));
    return cells;
}

QString HitTableAccessible::columnDescription(int column) const
{
    const HitTable *view = table();
    if (!view || !view->model())
        return {};
    return view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

int HitTableAccessible::selectedRowCount() const
{
    return current() >= 0 && current() < rowCount() ? 1 : 0;
}

QList<int> HitTableAccessible::selectedRows() const
{
    return selectedRowCount() > 0 ? QList<int>{current()} : QList<int>{};
}

bool HitTableAccessible::isRowSelected(int row) const
{
    return row >= 0 && row == current() && row < rowCount();
}

// Selecting a row goes through the table, as a click would: the row becomes current and is
// scrolled into view.
bool HitTableAccessible::selectRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    table()->setCurrentRow(row);
    return true;
}

void HitTableAccessible::modelChange(QAccessibleTableModelChangeEvent *event)
{
    switch (event->modelChangeType()) {
    case QAccessibleTableModelChangeEvent::DataChanged: return;
    // rowCount() here already counts the new rows. Example: 10 rows, then 2 added at rows 10 and
    // 11: lastRow is 11, which equals 12 - 1, so the cells already made keep their places.
    case QAccessibleTableModelChangeEvent::RowsInserted:
        // Rows added at the end move no cell made.
        if (event->lastRow() == rowCount() - 1)
            return;
        break;
    default: break;
    }
    // A cell is a place in the table: rows that come or go before it would
    // make it another row's. Unmade, they are made anew when asked for.
    ForgetRows();
}

QAccessibleInterface *HitTableAccessible::Cell(int row, int column) const
{
    // The id is looked up every time because Qt's cache owns the object. A stale id is dropped
    // from both m_cells and m_made, so Trim never meets it.
    const int index = ChildIndex(row, column);
    if (const auto it = m_cells.find(index); it != m_cells.end()) {
        if (QAccessibleInterface *made = QAccessible::accessibleInterface(it->second))
            return made;
        m_cells.erase(it); // unmade by someone else
        m_made.erase(std::remove(m_made.begin(), m_made.end(), index), m_made.end());
    }
    // registerAccessibleInterface hands the cell to Qt's cache. Header cells stay out of m_made,
    // so neither Trim nor ForgetRows unmakes them.
    auto *cell = new HitCellAccessible(table(), row, column);
    m_cells.emplace(index, QAccessible::registerAccessibleInterface(cell));
    if (row >= 0) { // the headers stay
        m_made.push_back(index);
        Trim();
    }
    return cell;
}

// Trim is called only right after a push_back, so m_made holds at least one index and size() - 1
// does not wrap. Kept cells go to the back, and the count bounds the loop even when every cell is
// kept, so m_made may stay above CellsKept. Example: with 1537 made, the front cell goes unless
// its row is on view or current, in which case the next one is looked at.
void HitTableAccessible::Trim() const
{
    const int width = columns();
    const HitTable *view = table();
    // Each cell looked at once at most, the one just made (last) never.
    const std::size_t toLook = m_made.size() - 1;
    for (std::size_t looked = 0; looked < toLook && m_made.size() > CellsKept; ++looked) {
        const int index = m_made.front();
        m_made.pop_front();
        const int row = width > 0 ? index / width - 1 : -1;
        if (row == current() || (view && HitCellAccessible::RowOnView(view, row))) {
            m_made.push_back(index); // asked for again soon, likely
            continue;
        }
        if (const auto it = m_cells.find(index); it != m_cells.end()) {
            QAccessible::deleteAccessibleInterface(it->second);
            m_cells.erase(it);
        }
    }
}

void HitTableAccessible::ForgetRows()
{
    // The headers are not in m_made, so they outlive every model change.
    for (const int index : m_made) {
        if (const auto it = m_cells.find(index); it != m_cells.end()) {
            QAccessible::deleteAccessibleInterface(it->second);
            m_cells.erase(it);
        }
    }
    m_made.clear();
}

} // namespace tolvane
