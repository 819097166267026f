// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class QPushButton;
class QTimer;

namespace tolvane {

// The numbered block buttons, cmdLoadFile(1..N), in rows over the banner.
// Element 0 is the hidden template the others are made from. The rows sit in
// a strip three rows high that scrolls when there are more, so that no button
// covers the text view below it.
class BlockButtons : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int RowCount = 14;
    static constexpr int StripRows = 3; // rows on view before the strip scrolls

    BlockButtons(QPushButton *templateButton, QWidget *parent);
    ~BlockButtons() override;

    // Elements in the array, the template included.
    int count() const { return static_cast<int>(m_buttons.size()); }
    QPushButton *button(int index) const { return m_buttons.at(static_cast<size_t>(index)); }

    void RemoveAll();
    // Adds the buttons up to number `n` to those there already.
    void Create(int n);
    // The same, a few buttons at a time: each step takes a few milliseconds
    // and the next comes from the event loop, so the window stays responsive
    // while a split adds thousands of blocks. A button asked for by Mark is
    // made at once.
    void Grow(int n);
    // Buttons that Grow has still to make.
    int pending() const { return m_wanted - (count() - 1); }
    // Shows `index` as the block on view: it alone is disabled.
    void Mark(int index);
    int marked() const { return m_marked; }

    // Marks the buttons of blocks that hold hits of a search: a bold caption
    // in red, which still reads on the disabled button of the block on view.
    void MarkHits(const std::vector<std::int64_t> &blocks);
    void ClearHitMarks();
    bool hasHits(int index) const;

    // Where button i sits in the strip, in pixels of the layout.
    static QPoint Position(int index, int templateWidth);

    // The picture the strip lies over: wherever no button covers it, it keeps
    // its cursor and tooltip, and a click on it is a backgroundClicked().
    void setBanner(QWidget *banner) { m_banner = banner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

signals:
    void clicked(int index);
    void backgroundClicked();

private:
    bool OverBanner(QWidget *widget, QPoint pos) const;
    void WatchAsBackground(QWidget *widget);
    void GrowStep();
    void DiscardStep();

    std::vector<QPushButton *> m_buttons;
    QWidget *m_rows = nullptr;
    QWidget *m_banner = nullptr;
    int m_marked = 0;
    int m_wanted = 0; // the last button asked for, made or not yet
    QTimer *m_growth; // the next step of Grow
    // Rows of buttons removed, out of sight, deleted a step at a time.
    std::vector<std::unique_ptr<QWidget>> m_discarded;
    QTimer *m_discarding;
    std::set<int> m_withHits; // blocks with hits, their buttons made or not
};

} // namespace tolvane
