// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/find_results.h"

#include "main_window/search_tool_window.h"
#include "search/hit.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <vector>

namespace tolvane {

// A flat list: only the invalid root index has rows, one per hit, in the order Append received
// them.
int HitList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_hits.size());
}

int HitList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

// Tooltips show the same value as the cell. Column 0 is blank for a hit whose block is not above
// zero, such as block 0. Any column past 1 shows the line's text.
QVariant HitList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Hit &hit = at(index.row());
    switch (index.column()) {
    case 0: return hit.at.block > 0 ? QVariant(static_cast<qlonglong>(hit.at.block)) : QVariant();
    case 1: return static_cast<qlonglong>(hit.fileLine);
    default: return hit.text;
    }
}

// Only the horizontal header has titles; rows have no header text.
QVariant HitList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return QStringLiteral("块");
    case 1: return QStringLiteral("行");
    default: return QStringLiteral("内容");
    }
}

// shrink_to_fit also gives back the memory of a long list, not only its elements.
void HitList::Clear()
{
    beginResetModel();
    m_hits.clear();
    m_hits.shrink_to_fit();
    endResetModel();
}

// The insert is announced with its row range: with 5 rows already listed and 3 new hits, rows 5 to
// 7 are inserted. An empty batch returns early, since it would give a last row below the first.
void HitList::Append(const std::vector<Hit> &hits)
{
    if (hits.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
    m_hits.insert(m_hits.end(), hits.begin(), hits.end());
    endInsertRows();
}

FindResults::FindResults(QWidget *owner) : SearchToolWindow(owner)
{
    setObjectName(QStringLiteral("frmFindResults"));
    setWindowTitle(QStringLiteral("查找结果"));
    resize(640, 320);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblFindSummary"));
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("lstHits"));
    m_view->setAccessibleName(QStringLiteral("查找结果"));
    m_view->setModel(&m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    // Every row the same height: no row is measured, however many there are.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the height of the view's font plus 4 pixels.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setColumnWidth(0, 60);
    m_view->setColumnWidth(1, 90);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_view);
    // Activating a row emits the Hit stored in that row of the model.
    connect(m_view, &QTableView::activated, this,
            [this](const QModelIndex &index) { emit hitActivated(m_model.at(index.row())); });
}

// Starts a new list: the old hits go, and the summary shows zero hits while running, with no block
// total known yet.
void FindResults::Begin(const QString &pattern)
{
    m_pattern = pattern;
    m_model.Clear();
    Count(0, 0, 0, true, 0, 0);
}

// Unlike Begin, this leaves the summary empty and drops the counts that End would reuse.
void FindResults::Clear()
{
    m_model.Clear();
    m_counts.clear();
    m_summary->clear();
}

void FindResults::Add(const std::vector<Hit> &hits)
{
    m_model.Append(hits);
}

// m_counts keeps only the counted part, so End can add its outcome without the running note. For
// example, 500 hits with 100 listed adds that only the first 100 are listed. When known is 0, the
// blocks searched are left out.
void FindResults::Count(qint64 hits, qint64 lines, qint64 listed, bool running, qint64 searched,
                        qint64 known)
{
    m_counts = QStringLiteral("“%1”:找到 %2 处,在 %3 行中").arg(m_pattern).arg(hits).arg(lines);
    if (listed < hits)
        m_counts += QStringLiteral(";只列出前 %1 处").arg(listed);
    QString text = m_counts;
    if (running)
        text += known > 0 ? QStringLiteral("(正在查找,已查找 %1 / %2 块,按 Esc 停止)")
                                .arg(searched)
                                .arg(known)
                          : QStringLiteral("(正在查找,按 Esc 停止)");
    m_summary->setText(text);
}

// A failure text takes the place of the stopped note; a search that ended normally shows the
// counts alone.
void FindResults::End(bool stopped, const QString &failure)
{
    QString text = m_counts;
    if (!failure.isEmpty())
        text += QStringLiteral("。") + failure;
    else if (stopped)
        text += QStringLiteral("(查找已停止)");
    m_summary->setText(text);
}

QString FindResults::summary() const
{
    return m_summary->text();
}

} // namespace tolvane
