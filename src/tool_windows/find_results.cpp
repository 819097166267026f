// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/find_results.h"

#include "base/error.h"
#include "search/hit.h"
#include "search/hit_rows.h"
#include "search/row_reader.h"
#include "text/stand_ins.h"
#include "tool_windows/hit_table.h"
#include "tool_windows/search_tool_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Rows kept read: a few screens of the list.
constexpr std::size_t ShownRowsKept = 512;

} // namespace

// HitList is a table model over search hits. It keeps each hit's row position in m_rows and reads
// the hit itself through a RowReader only when a view asks, keeping up to 512 read hits in
// m_shown. FindResults is the window that shows this model, with a summary label and a save
// button. Begin resets the list with a new reader, Add appends rows as blocks are searched, Count
// rewrites the summary, and End finishes it. Reread swaps the reader and drops rows from the end.
// The save button is on only while not saving and the list has rows.
HitList::~HitList() = default;

int HitList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int HitList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

Hit HitList::at(int row) const
{
    // A row read before is returned from the cache without reading again.
    if (const auto it = m_shown.find(row); it != m_shown.end())
        return it->second;
    Hit hit;
    // With no reader, or a row outside the list, a default Hit is returned and nothing is cached.
    if (!m_reader || row < 0 || row >= m_rows.size())
        return hit;
    const HitRows::Row where = m_rows.at(row);
    const Result<Hit> read = m_reader->Read(where);
    if (read.ok()) {
        hit = read.value();
    } else {
        // A failed read still shows the row's block, with the reason in place of its text, and is
        // cached like a good one.
        hit.at.block = where.block;
        hit.text = QStringLiteral("(无法读取:%1)").arg(read.error().reason);
    }
    // Once 512 hits are kept, the whole cache is dropped before this row is added, so it never
    // holds more than 512.
    if (m_shown.size() >= ShownRowsKept)
        m_shown.clear();
    m_shown.emplace(row, hit);
    return hit;
}

Hit HitList::PlaceAt(std::int64_t row) const
{
    if (!m_reader || row < 0 || row >= m_rows.size())
        return {};
    // Unlike at(), this neither caches nor shows the failure; a failed read gives an empty Hit.
    const Result<Hit> read = m_reader->Read(m_rows.at(row), false);
    return read.ok() ? read.value() : Hit{};
}

QVariant HitList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Hit hit = at(index.row());
    switch (index.column()) {
    // A block or line number of 0 or less leaves its cell empty.
    case 0: return hit.at.block > 0 ? QVariant(static_cast<qlonglong>(hit.at.block)) : QVariant();
    case 1: return hit.fileLine > 0 ? QVariant(static_cast<qlonglong>(hit.fileLine)) : QVariant();
    default: return WithStandIns(hit.text); // a CR inside the line as ↵, as the view shows it
    }
}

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

void HitList::Clear(std::unique_ptr<RowReader> reader)
{
    // The reset brackets the swap, so views forget every row before the reader changes.
    beginResetModel();
    m_rows.Clear();
    m_shown.clear();
    m_reader = std::move(reader);
    endResetModel();
}

void HitList::Append(const std::vector<BlockRows> &rows)
{
    // The rows are counted first so beginInsertRows can name the exact range. For example, with 10
    // rows and blocks of 2, 0 and 5 rows, rows 10 to 16 are inserted. A count of 0 returns, since
    // the range would be empty.
    std::int64_t count = 0;
    for (const BlockRows &block : rows)
        count += static_cast<std::int64_t>(block.rows.size());
    if (count == 0)
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(count) - 1);
    for (const BlockRows &block : rows)
        m_rows.Append(block);
    endInsertRows();
}

void HitList::Reread(std::unique_ptr<RowReader> reader, std::int64_t drop)
{
    // The last `drop` rows go. For example, 100 rows with drop 30 keep 70 and remove rows 70 to
    // 99. A drop larger than the list keeps 0.
    const std::int64_t keep = std::max<std::int64_t>(0, m_rows.size() - drop);
    if (keep < m_rows.size()) {
        beginRemoveRows({}, static_cast<int>(keep), rowCount() - 1);
        m_rows.Truncate(keep);
        endRemoveRows();
    }
    m_reader = std::move(reader);
    // Cached hits came from the old reader. Clearing them and signalling every remaining cell
    // makes views ask again, which rereads through the new reader.
    m_shown.clear();
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

FindResults::FindResults(QWidget *owner) : SearchToolWindow(owner)
{
    setObjectName(QStringLiteral("frmFindResults"));
    setWindowTitle(QStringLiteral("查找结果"));
    resize(640, 320);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblFindSummary"));
    m_view = new HitTable(this);
    m_view->setObjectName(QStringLiteral("lstHits"));
    m_view->setAccessibleName(QStringLiteral("查找结果"));
    m_view->setModel(&m_model);
    m_view->header()->resizeSection(0, 60);
    m_view->header()->resizeSection(1, 90);
    m_save = new QPushButton(QStringLiteral("保存结果(&S)"), this);
    m_save->setObjectName(QStringLiteral("cmdSaveResults"));
    m_save->setEnabled(false);
    m_saveMessage = new QLabel(this);
    m_saveMessage->setObjectName(QStringLiteral("lblSaveMessage"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_saveMessage, 1);
    bottom->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_view);
    layout->addLayout(bottom);
    connect(m_view, &HitTable::activated, this,
            [this](int row) { emit hitActivated(m_model.at(row)); });
    connect(m_save, &QPushButton::clicked, this, &FindResults::saveRequested);
}

void FindResults::Begin(const QString &pattern, bool invert, std::unique_ptr<RowReader> reader)
{
    m_pattern = pattern;
    m_invert = invert;
    m_model.Clear(std::move(reader));
    m_save->setEnabled(false);
    m_saveMessage->clear();
    // m_pattern and m_invert are set first because Count formats them. This call also sets the
    // m_counts that End reuses.
    Count(0, 0, 0, true, 0, 0);
}

void FindResults::Clear()
{
    m_model.Clear();
    m_counts.clear();
    m_summary->clear();
    m_saveMessage->clear();
    m_save->setEnabled(false);
}

void FindResults::Add(const std::vector<BlockRows> &rows)
{
    m_model.Append(rows);
    m_save->setEnabled(!m_saving && m_model.rowCount() > 0);
}

void FindResults::Reread(std::unique_ptr<RowReader> reader, std::int64_t drop)
{
    m_model.Reread(std::move(reader), drop);
    m_save->setEnabled(!m_saving && m_model.rowCount() > 0);
}

void FindResults::Count(qint64 hits, qint64 lines, qint64 listed, bool running, qint64 searched,
                        qint64 known)
{
    // An inverted search counts the lines without the pattern, and compares listed to lines.
    // Otherwise hits are counted and compared.
    if (m_invert) {
        m_counts = QStringLiteral("不含“%1”的行:%2 行").arg(m_pattern).arg(lines);
        if (listed < lines)
            m_counts += QStringLiteral(";只列出前 %1 行").arg(listed);
    } else {
        m_counts = QStringLiteral("“%1”:找到 %2 处,在 %3 行中").arg(m_pattern).arg(hits).arg(lines);
        if (listed < hits)
            m_counts += QStringLiteral(";只列出前 %1 处").arg(listed);
    }
    QString text = m_counts;
    // The searched and known block counts show only once known is above 0.
    if (running)
        text += known > 0 ? QStringLiteral("(正在查找,已查找 %1 / %2 块,按 Esc 停止)")
                                .arg(searched)
                                .arg(known)
                          : QStringLiteral("(正在查找,按 Esc 停止)");
    m_summary->setText(text);
}

void FindResults::End(bool stopped, const QString &failure)
{
    // The summary is rebuilt from m_counts, so the running note is dropped. A failure is shown in
    // place of the stopped note.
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

void FindResults::setSaveMessage(const QString &message)
{
    m_saveMessage->setText(message);
}

QString FindResults::saveMessage() const
{
    return m_saveMessage->text();
}

void FindResults::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving && m_model.rowCount() > 0);
}

void FindResults::closeEvent(QCloseEvent *event)
{
    SearchToolWindow::closeEvent(event);
    // closed is emitted only when the base class accepted the close.
    if (event->isAccepted())
        emit closed();
}

} // namespace tolvane
