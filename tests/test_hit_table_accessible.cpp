// SPDX-License-Identifier: GPL-3.0-or-later
// 查找结果 read by a screen reader: the list of hits is a table of its rows,
// each cell read from the list as it is asked for.
#include "accessibility_on.h"
#include "find_fixture.h"
#include "main_window_fixture.h"
#include "tool_windows/find_results.h"
#include "tool_windows/find_window.h"
#include "tool_windows/hit_table.h"
#include "tool_windows/hit_table_accessible.h"

#include <QAccessible>
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <tuple>
#include <vector>

using namespace tolvane;

namespace {

using Accessibility = AccessibilityOn<HitTable>;

class HitTableAccessibleTest : public FindTest {
protected:
    void findAll(const QString &text)
    {
        FindWindow *find = showFind(text);
        ASSERT_TRUE(find);
        window->finder().FindAll();
        waitForSearch();
    }
    HitTable *list() const
    {
        return window->finder().findResults()->findChild<HitTable *>(QStringLiteral("lstHits"));
    }
    const HitList &hits() const { return window->finder().findResults()->hits(); }
    QAccessibleInterface *accessible() const
    {
        return QAccessible::queryAccessibleInterface(list());
    }
    QAccessibleTableInterface *table() const { return accessible()->tableInterface(); }
    // What the list shows in a cell, as the screen reader should read it.
    QString shown(int row, int column) const
    {
        return hits().data(hits().index(row, column), Qt::DisplayRole).toString();
    }
    // A log of `lines` lines, every `every`th with a hit: "needle".
    void openLog(int lines, int every)
    {
        std::vector<int> withNeedle;
        for (int line = every; line <= lines; line += every)
            withNeedle.push_back(line);
        openSplit(makeLog(QStringLiteral("app.log"), lines, withNeedle));
    }
};

} // namespace

TEST_F(HitTableAccessibleTest, TheListReadsAsATableOfTheHitsListed)
{
    makeWindow(1);
    window->show();
    openLog(300, 7);
    findAll(QStringLiteral("needle"));
    const int rows = hits().rowCount();
    ASSERT_EQ(rows, 300 / 7);
    ASSERT_TRUE(list());
    QAccessibleInterface *iface = accessible();
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("查找结果"));
    ASSERT_TRUE(table());
    EXPECT_EQ(table()->rowCount(), rows);
    EXPECT_EQ(table()->columnCount(), 3);
    // The headers as the list shows them; each cell has its column's.
    const QStringList headers{QStringLiteral("块"), QStringLiteral("行"), QStringLiteral("内容")};
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(list()->header()->model()->headerData(column, Qt::Horizontal).toString(),
                  headers[column]);
        EXPECT_EQ(table()->columnDescription(column), headers[column]);
        QAccessibleInterface *cell = table()->cellAt(0, column);
        ASSERT_TRUE(cell && cell->tableCellInterface());
        const QList<QAccessibleInterface *> header =
            cell->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(header.size(), 1);
        EXPECT_EQ(header[0]->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(header[0]->text(QAccessible::Name), headers[column]);
    }
    // A row's cells read as the list shows them, the last row's too.
    for (const int row : {0, 1, 20, rows - 1}) {
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
            QAccessibleInterface *cell = table()->cellAt(row, column);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->role(), QAccessible::Cell);
            EXPECT_EQ(cell->text(QAccessible::Name), shown(row, column));
            EXPECT_FALSE(cell->text(QAccessible::Name).isEmpty());
            ASSERT_TRUE(cell->tableCellInterface());
            EXPECT_EQ(cell->tableCellInterface()->rowIndex(), row);
            EXPECT_EQ(cell->tableCellInterface()->columnIndex(), column);
            EXPECT_EQ(cell->parent(), iface);
            EXPECT_EQ(iface->child(iface->indexOfChild(cell)), cell); // made once, kept
            EXPECT_EQ(table()->cellAt(row, column), cell);
        }
    }
    const int lastLine = (300 / 7) * 7;
    EXPECT_EQ(table()->cellAt(rows - 1, 1)->text(QAccessible::Name), QString::number(lastLine));
    EXPECT_EQ(table()->cellAt(rows - 1, 2)->text(QAccessible::Name),
              QStringLiteral("line %1 of the log, 日志 needle").arg(lastLine));
    EXPECT_EQ(table()->cellAt(rows, 0), nullptr);
    EXPECT_EQ(table()->cellAt(0, 3), nullptr);
    EXPECT_EQ(iface->childCount(), (rows + 1) * 3);

    // A cell on view is where the list shows it; one further down is not on view.
    window->finder().findResults()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->finder().findResults()));
    ASSERT_EQ(list()->topRow(), 0);
    QAccessibleInterface *first = table()->cellAt(0, 2);
    const QRect place = first->rect();
    EXPECT_FALSE(first->state().invisible);
    EXPECT_EQ(place.height(), list()->rowHeight());
    EXPECT_EQ(place.topLeft(),
              list()->viewport()->mapToGlobal(QPoint(list()->header()->sectionPosition(2), 0)));
    EXPECT_EQ(iface->childAt(place.center().x(), place.center().y()), first);
    EXPECT_TRUE(table()->cellAt(rows - 1, 2)->state().invisible);

    // The current row is the one selected; selecting a row makes it current.
    EXPECT_EQ(table()->selectedRowCount(), 0);
    list()->setCurrentRow(5);
    EXPECT_EQ(table()->selectedRows(), QList<int>{5});
    EXPECT_TRUE(table()->isRowSelected(5));
    EXPECT_EQ(table()->selectedCellCount(), 3);
    EXPECT_TRUE(table()->cellAt(5, 2)->state().selected);
    EXPECT_TRUE(table()->cellAt(5, 2)->tableCellInterface()->isSelected());
    EXPECT_FALSE(table()->cellAt(4, 2)->state().selected);
    EXPECT_TRUE(table()->selectRow(rows - 1));
    EXPECT_EQ(list()->currentRow(), rows - 1);
    EXPECT_FALSE(table()->cellAt(5, 0)->state().selected);
}

TEST_F(HitTableAccessibleTest, CellsAreMadeAsAskedForAndOnlyAFewKept)
{
    makeWindow(16);
    window->show();
    QByteArray text;
    for (int i = 1; i <= 30000; ++i)
        text += "line " + QByteArray::number(i) + (i % 3 == 0 ? " hit\n" : "\n");
    WriteFile(path(QStringLiteral("many.log")), text);
    open(path(QStringLiteral("many.log")));
    findAll(QStringLiteral("hit"));
    ASSERT_EQ(hits().rowCount(), 10000);
    auto *made = dynamic_cast<HitTableAccessible *>(accessible());
    ASSERT_TRUE(made);
    EXPECT_EQ(table()->rowCount(), 10000);
    EXPECT_LE(made->cellsMade(), 3u); // none asked for yet but the headers, perhaps
    // A screen reader going through every row: the cells made stay few.
    QAccessibleInterface *top = table()->cellAt(list()->topRow(), 2);
    for (int row = 0; row < 10000; ++row) {
        QAccessibleInterface *cell = table()->cellAt(row, row % 3);
        ASSERT_TRUE(cell);
        ASSERT_EQ(cell->text(QAccessible::Name), shown(row, row % 3));
    }
    const std::size_t onView = 3 * (list()->viewport()->height() / list()->rowHeight() + 2);
    EXPECT_LE(made->cellsMade(), HitTableAccessible::CellsKept + onView + 3);
    // A cell of a row on view is kept: what the screen reader holds stays good.
    EXPECT_EQ(table()->cellAt(list()->topRow(), 2), top);
    EXPECT_EQ(top->text(QAccessible::Name), shown(list()->topRow(), 2));
    EXPECT_EQ(table()->cellAt(9999, 2)->text(QAccessible::Name), QStringLiteral("line 30000 hit"));
    // A new search unmakes the cells of the rows before.
    {
        Accessibility on;
        findAll(QStringLiteral("line 3000"));
        EXPECT_LE(made->cellsMade(), 3u);
    }
    EXPECT_EQ(table()->rowCount(), hits().rowCount());
}

TEST_F(HitTableAccessibleTest, TheRowsComingAndTheCurrentRowAreTold)
{
    makeWindow(1);
    window->show();
    openLog(120, 5);
    Accessibility on;
    ASSERT_TRUE(QAccessible::isActive()) << "accessibility cannot be switched on";
    findAll(QStringLiteral("needle"));
    const int rows = hits().rowCount();
    ASSERT_EQ(rows, 24);
    // The list emptied for the search, then its rows told as they came.
    const auto &told = Accessibility::told();
    const auto reset = std::find_if(told.begin(), told.end(), [](const Accessibility::Told &t) {
        return t.type == QAccessible::TableModelChanged &&
               t.change == QAccessibleTableModelChangeEvent::ModelReset;
    });
    ASSERT_NE(reset, told.end());
    int next = 0;
    for (auto t = reset + 1; t != told.end(); ++t) {
        if (t->type != QAccessible::TableModelChanged)
            continue;
        EXPECT_EQ(t->change, QAccessibleTableModelChangeEvent::RowsInserted);
        EXPECT_EQ(t->first, next);
        next = t->last + 1;
    }
    EXPECT_EQ(next, rows);

    // Rows stepped through by keys: each selected, and focused, in turn.
    window->finder().findResults()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->finder().findResults()));
    list()->setFocus();
    ASSERT_TRUE(runUntil([&] { return list()->hasFocus(); }));
    for (const auto &[key, row, previous] : std::vector<std::tuple<Qt::Key, int, int>>{
             {Qt::Key_Down, 0, -1}, {Qt::Key_Down, 1, 0}, {Qt::Key_End, rows - 1, 1}}) {
        SCOPED_TRACE(row);
        Accessibility::told().clear();
        QTest::keyClick(list(), key);
        std::vector<std::tuple<QAccessible::Event, int, int>> expected;
        if (previous >= 0)
            expected.emplace_back(QAccessible::SelectionRemove, previous, 0);
        expected.emplace_back(QAccessible::Selection, row, 0);
        expected.emplace_back(QAccessible::Focus, row, 0);
        std::vector<std::tuple<QAccessible::Event, int, int>> got;
        for (const Accessibility::Told &t : Accessibility::told())
            got.emplace_back(t.type, t.row, t.column);
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(table()->cellAt(row, 0)->state().focused);
        EXPECT_EQ(accessible()->focusChild(), table()->cellAt(row, 0));
    }
    // The focus back on the list: its current row is focused again, last.
    auto *save =
        window->finder().findResults()->findChild<QPushButton *>(QStringLiteral("cmdSaveResults"));
    ASSERT_TRUE(save && save->isEnabled());
    save->setFocus();
    ASSERT_TRUE(runUntil([&] { return save->hasFocus(); }));
    Accessibility::told().clear();
    list()->setFocus(Qt::TabFocusReason);
    // After the table's own, which Qt tells once the focus has come.
    ASSERT_TRUE(runUntil([&] {
        return list()->hasFocus() && !Accessibility::told().empty() &&
               Accessibility::told().back().role == QAccessible::Cell;
    }));
    const Accessibility::Told &last = Accessibility::told().back();
    EXPECT_EQ(last.type, QAccessible::Focus);
    EXPECT_EQ(last.role, QAccessible::Cell);
    EXPECT_EQ(last.row, rows - 1);
}
