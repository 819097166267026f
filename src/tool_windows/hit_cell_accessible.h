// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

namespace tolvane {

class HitTable;

// A cell of a HitTable, or (row -1) the header of a column.
class HitCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    HitCellAccessible(HitTable *table, int row, int column);

    // Where the cell is on the screen; with `local`, in the table's viewport
    // (a header: in the header's).
    QRect Place(bool local = false) const;
    // Whether any part of it is on view.
    bool onView() const;

    // QAccessibleInterface
    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return Place(); }
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableCellInterface
    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    HitTable *view() const { return m_table; }

    // The rows of the table's model; where `row` is in the table's viewport,
    // across the whole viewport; whether any part of it is on view.
    static int Rows(const HitTable *table);
    static QRect RowPlace(const HitTable *table, int row);
    static bool RowOnView(const HitTable *table, int row);

protected:
    ~HitCellAccessible() override = default;

private:
    QPointer<HitTable> m_table;
    int m_row;
    int m_column;
};

} // namespace tolvane
