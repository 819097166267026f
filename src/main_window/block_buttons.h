#pragma once

#include <QScrollArea>

#include <vector>

class QPushButton;

// The numbered block buttons, cmdLoadFile(1..N), in rows over the banner.
// Element 0 is the hidden template the others are made from. The rows sit in
// a strip three rows high that scrolls when there are more, so that no button
// covers the text view below it.
class BlockButtons : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int FirstRowCount = 13;
    static constexpr int RowCount = 14;
    static constexpr int StripRows = 3; // rows on view before the strip scrolls

    BlockButtons(QPushButton *templateButton, QWidget *parent);

    // Elements in the array, the template included.
    int count() const { return static_cast<int>(m_buttons.size()); }
    QPushButton *button(int index) const { return m_buttons.at(static_cast<size_t>(index)); }

    void RemoveAll();
    // Adds the buttons up to number `n` to those there already.
    void Create(int n);
    // Shows `index` as the block on view: it alone is disabled.
    void Mark(int index);
    int marked() const { return m_marked; }

    // Where button i sits in the strip, in pixels of the layout.
    static QPoint Position(int index, int templateWidth);

signals:
    void clicked(int index);
    void backgroundClicked();

private:
    std::vector<QPushButton *> m_buttons;
    QWidget *m_rows = nullptr;
    int m_marked = 0;
};
