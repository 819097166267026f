#include "main_window/block_buttons.h"

#include "platform/twips.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

namespace {

constexpr int FirstTop = 30;   // twips
constexpr int RowPitch = 360;  // twips

// The strip's background: clicks between the buttons belong to the banner below.
class Rows : public QWidget {
public:
    explicit Rows(BlockButtons *owner) : QWidget(nullptr), m_owner(owner) {}

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit m_owner->backgroundClicked();
    }

private:
    BlockButtons *m_owner;
};

} // namespace

BlockButtons::BlockButtons(QPushButton *templateButton, QWidget *parent) : QScrollArea(parent)
{
    m_buttons.push_back(templateButton);
    setObjectName(QStringLiteral("blockStrip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    // The banner shows through between the buttons.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(Twips(RowPitch));
    hide();
}

QPoint BlockButtons::Position(int index, int templateWidth)
{
    // Row 0 holds buttons 1..13 in columns 1..13; a new row opens at every
    // multiple of 14, in column 1, and takes 14 buttons.
    const int row = index / RowCount;
    const int column = index % RowCount + (row == 0 ? 0 : 1);
    return QPoint(column * templateWidth, Twips(FirstTop + RowPitch * row));
}

void BlockButtons::RemoveAll()
{
    // Dropping the row widget unloads every element but the template at once.
    delete takeWidget();
    m_rows = nullptr;
    m_buttons.resize(1);
    m_marked = 0;
    hide();
}

void BlockButtons::Create(int n)
{
    if (n < count())
        return;
    const bool fresh = count() == 1;
    if (!m_rows) {
        m_rows = new Rows(this);
        m_rows->setAttribute(Qt::WA_TranslucentBackground);
    }
    // New buttons are made like the template: its font and focus policy are the defaults.
    const int width = m_buttons.front()->width();
    const QSize size(Twips(465), Twips(315));
    m_buttons.reserve(m_buttons.size() + static_cast<size_t>(n));
    for (int i = count(); i <= n; ++i) {
        auto *button = new QPushButton(QString::number(i), m_rows);
        button->setObjectName(QStringLiteral("cmdLoadFile") + QString::number(i));
        button->setAutoDefault(false);
        button->setGeometry(QRect(Position(i, width), size));
        connect(button, &QPushButton::clicked, this, [this, i] { emit clicked(i); });
        m_buttons.push_back(button);
        // Every new widget posts a polish request, and each post looks through
        // the queue for one to merge with: deliver them as we go, or tens of
        // thousands of buttons take seconds instead of a fraction of one.
        if (i % 256 == 0)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    }
    const QPoint last = Position(n, width);
    m_rows->resize(Twips(465) * (RowCount + 1), last.y() + size.height() + Twips(FirstTop));
    if (!widget())
        setWidget(m_rows);
    if (fresh) {
        verticalScrollBar()->setValue(0); // a new file's blocks start from the first row
        show();
        raise();
    }
}

void BlockButtons::Mark(int index)
{
    if (m_marked > 0 && m_marked < count())
        button(m_marked)->setEnabled(true);
    m_marked = 0;
    if (index > 0 && index < count()) {
        button(index)->setEnabled(false);
        m_marked = index;
    }
}
