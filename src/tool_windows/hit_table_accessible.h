// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QString>

#include <cstddef>
#include <deque>
#include <map>

class QAbstractItemModel;

namespace tolvane {

class HitTable;

// A HitTable to a screen reader: a table (Qt's QAccessibleTableInterface) of
// the model's rows and columns, under a row of column headers, the current
// row selected. As in Qt's own item views, the children are the header cells
// first, then each row's cells in turn: child (row + 1) * columns + column.
// A cell is made only when it is asked for, and kept only a while (see
// CellsKept): the list may have millions of rows. Qt's cache owns the cells;
// this unmakes them.
class HitTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit HitTableAccessible(HitTable *table);

    // Makes Qt use this class for every HitTable; once is enough.
    static void Install();
    // What a HitTable tells the accessibility bus, when someone listens:
    // the rows of its model reset, added or removed...
    static void Follow(HitTable *table, QAbstractItemModel *model);
    // ... its current row that was `previous` (the new one selected and,
    // when the table has the focus, focused) ...
    static void TellCurrent(HitTable *table, int previous);
    // ... and, when the table gets the focus, its current row as focused:
    // after Qt tells of the focus on the table itself, which it does once
    // the table's focusInEvent has returned.
    static void TellFocusSoon(HitTable *table);

    HitTable *table() const;
    int columns() const;
    // The child index of a cell; row -1 is the row of headers.
    int ChildIndex(int row, int column) const { return (row + 1) * columns() + column; }

    // QAccessibleInterface
    void *interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override { return columns(); }
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    // The row becomes the current one: there is always one at most.
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    // How many cells of rows are kept made at most, besides those of the rows
    // on view and of the current row: the oldest made go first.
    static constexpr std::size_t CellsKept = 1536;
    // How many are kept made now, for the tests.
    std::size_t cellsMade() const { return m_cells.size(); }

protected:
    ~HitTableAccessible() override;

private:
    // The cell at `row`, `column` (row -1: a header), made if need be.
    QAccessibleInterface *Cell(int row, int column) const;
    // Unmakes the oldest cells made, beyond CellsKept, but those on view.
    void Trim() const;
    // Unmakes the cells of every row (the headers stay).
    void ForgetRows();
    int current() const;
    static void TellFocus(HitTable *table);

    // Child index → the id of its interface in Qt's cache, which owns it.
    mutable std::map<int, QAccessible::Id> m_cells;
    // The child indexes of m_cells in the order they were made.
    mutable std::deque<int> m_made;
};

} // namespace tolvane
