// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "main_window/search_tool_window.h"
#include "search/hit.h"

#include <QAbstractTableModel>

#include <vector>

class QLabel;
class QTableView;

namespace tolvane {

// The hits listed: block, line in the whole file, the line's text.
class HitList : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Clear();
    void Append(const std::vector<Hit> &hits);
    const Hit &at(int row) const { return m_hits.at(static_cast<std::size_t>(row)); }

private:
    std::vector<Hit> m_hits;
};

// The window "查找结果": every hit of 全部查找, while it runs and after.
class FindResults : public SearchToolWindow {
    Q_OBJECT
public:
    explicit FindResults(QWidget *owner);

    void Begin(const QString &pattern);
    void Clear();
    void Add(const std::vector<Hit> &hits);
    // What the search has counted; `searched` of `known` blocks, when running.
    void Count(qint64 hits, qint64 lines, qint64 listed, bool running, qint64 searched,
               qint64 known);
    void End(bool stopped, const QString &failure);
    QString summary() const;
    const HitList &hits() const { return m_model; }

signals:
    void hitActivated(const Hit &hit);

private:
    HitList m_model;
    QTableView *m_view = nullptr;
    QLabel *m_summary = nullptr;
    QString m_pattern;
    QString m_counts;
};

} // namespace tolvane
