// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/hit.h"
#include "search/hit_rows.h"
#include "tool_windows/search_tool_window.h"

#include <QAbstractTableModel>

#include <map>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace tolvane {

class HitTable;
class RowReader;

// The rows listed: block, line in the whole file, the line's text. Only
// where each row lies is kept; what it shows is read from its block when
// it is on view.
class HitList : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    ~HitList() override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows to come are read with `reader` (none: the list stays empty).
    void Clear(std::unique_ptr<RowReader> reader = nullptr);
    void Append(const std::vector<BlockRows> &rows);
    // Rows are read with `reader` from now on (the text they are read from
    // grew), and the last `drop` of them go: their line is searched again.
    void Reread(std::unique_ptr<RowReader> reader, std::int64_t drop);
    // The hit (or line) of a row, its text too; a row that cannot be read
    // has the reason as its text.
    Hit at(int row) const;
    // Only its place and length, for marking it.
    Hit PlaceAt(std::int64_t row) const;
    const HitRows &rows() const { return m_rows; }

private:
    HitRows m_rows;
    std::unique_ptr<RowReader> m_reader;
    mutable std::map<int, Hit> m_shown; // rows read lately: painting asks each many times
};

// The window "查找结果": every hit of 全部查找 (or every line without one),
// while it runs and after.
class FindResults : public SearchToolWindow {
    Q_OBJECT
public:
    explicit FindResults(QWidget *owner);

    void Begin(const QString &pattern, bool invert, std::unique_ptr<RowReader> reader);
    void Clear();
    void Add(const std::vector<BlockRows> &rows);
    // See HitList::Reread.
    void Reread(std::unique_ptr<RowReader> reader, std::int64_t drop);
    // What the search has counted; `searched` of `known` blocks, when running.
    void Count(qint64 hits, qint64 lines, qint64 listed, bool running, qint64 searched,
               qint64 known);
    void End(bool stopped, const QString &failure);
    QString summary() const;
    const HitList &hits() const { return m_model; }
    // A line under the list: how saving goes.
    void setSaveMessage(const QString &message);
    QString saveMessage() const;
    void setSaving(bool saving);

signals:
    void hitActivated(const Hit &hit);
    void saveRequested();
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    HitList m_model;
    HitTable *m_view = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_saveMessage = nullptr;
    QPushButton *m_save = nullptr;
    QString m_pattern;
    bool m_invert = false;
    bool m_saving = false;
    QString m_counts;
};

} // namespace tolvane
