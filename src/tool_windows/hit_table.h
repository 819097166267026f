// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractScrollArea>

class QAbstractItemModel;
class QHeaderView;

namespace tolvane {

// A table of any number of rows of one height, drawn as they come on view:
// it keeps nothing per row (a QTableView keeps a header section for each,
// eight bytes a row, which for millions of hits is more than the hits).
// One row is current; Enter or a double click activates it. A screen reader
// reads it as a table (HitTableAccessible), the current row selected.
class HitTable : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HitTable(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return m_model; }
    QHeaderView *header() const { return m_header; }
    int currentRow() const { return m_current; }
    // Makes `row` current and scrolls it into view (to the top, when `top`).
    void setCurrentRow(int row, bool top = false);
    // The first row on view.
    int topRow() const;
    int rowHeight() const { return m_rowHeight; }

signals:
    void activated(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int rowCount() const;
    int RowsOnView() const;
    int RowAt(int y) const;
    void UpdateRange();

    QAbstractItemModel *m_model = nullptr;
    QHeaderView *m_header = nullptr;
    int m_rowHeight = 0;
    int m_current = -1;
};

} // namespace tolvane
