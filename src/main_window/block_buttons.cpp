// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/block_buttons.h"

#include "platform/command_button.h"
#include "platform/twips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

constexpr int FirstTop = 30;  // twips
constexpr int RowPitch = 360; // twips

// Four digits and more may not fit the button in the default font.
constexpr int LongCaption = 4;

// A step of Grow: buttons are made this many at a time until this time is spent.
constexpr int GrowButtons = 16;
constexpr int GrowStepMs = 5;

QColor HitColor()
{
    return QColor(0xB0, 0x10, 0x10);
}

// A smaller font until the caption fits inside the button's frame.
void FitCaption(QPushButton *button)
{
    QFont font = button->font();
    const int room = button->width() - 4;
    for (int step = 0; step < 8 && QFontMetrics(font).horizontalAdvance(button->text()) > room;
         ++step) {
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * 0.9);
        else
            font.setPixelSize(std::max(1, font.pixelSize() * 9 / 10));
    }
    button->setFont(font);
}

// A bold caption in red. The disabled button of the block on view is told
// apart still: its caption is white on red.
void ShowHits(QPushButton *button)
{
    button->setProperty("hasHits", true);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    FitCaption(button);
    QPalette palette = button->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, HitColor());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Button, HitColor());
    button->setPalette(palette);
}

// The rows of buttons. They draw what lies under the strip themselves, the
// window's background and the banner, as if the strip were see-through: a
// see-through scroll area leaves copies of its buttons behind on X11.
class Rows : public QWidget {
public:
    Rows(const QWidget *banner, QPixmap picture) : m_banner(banner), m_picture(std::move(picture))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().brush(QPalette::Window));
        if (m_banner && window())
            painter.drawPixmap(m_banner->mapTo(window(), QPoint()) - mapTo(window(), QPoint()),
                               m_picture);
    }

private:
    const QWidget *m_banner;
    const QPixmap m_picture; // the banner as drawn, frame and all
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
    // The banner shows between the buttons (the rows draw it).
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(Twips(RowPitch));
    WatchAsBackground(viewport());
    m_growth = new QTimer(this);
    m_growth->setSingleShot(true);
    m_growth->setInterval(0);
    connect(m_growth, &QTimer::timeout, this, &BlockButtons::GrowStep);
    m_discarding = new QTimer(this);
    m_discarding->setSingleShot(true);
    m_discarding->setInterval(0);
    connect(m_discarding, &QTimer::timeout, this, &BlockButtons::DiscardStep);
    hide();
}

BlockButtons::~BlockButtons()
{
    // While the strip, which watches the rows' events, is still whole.
    m_discarded.clear();
}

void BlockButtons::WatchAsBackground(QWidget *widget)
{
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

bool BlockButtons::OverBanner(QWidget *widget, QPoint pos) const
{
    return m_banner && parentWidget() &&
           m_banner->geometry().contains(widget->mapTo(parentWidget(), pos));
}

bool BlockButtons::eventFilter(QObject *watched, QEvent *event)
{
    // Only the strip's own background is watched: a button gets its events itself.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(event);
        if (OverBanner(widget, move->position().toPoint()))
            widget->setCursor(m_banner->cursor());
        else
            widget->unsetCursor();
        return false;
    }
    case QEvent::ToolTip: {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (OverBanner(widget, help->pos()))
            QToolTip::showText(help->globalPos(), m_banner->toolTip(), widget);
        else
            QToolTip::hideText();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *release = static_cast<QMouseEvent *>(event);
        if (release->button() == Qt::LeftButton &&
            widget->rect().contains(release->position().toPoint()) &&
            OverBanner(widget, release->position().toPoint())) {
            emit backgroundClicked();
            return true;
        }
        return false;
    }
    default: return false;
    }
}

void BlockButtons::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    // The rows may have been moved by copying their pixels, banner and all;
    // the banner stays where it is, so they are drawn again whole.
    if (m_rows)
        m_rows->update();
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
    // Tens of thousands of buttons take a fifth of a second to delete: out of
    // sight at once, they go a step at a time from the event loop.
    if (QWidget *rows = takeWidget()) {
        rows->hide();
        m_discarded.emplace_back(rows);
        m_discarding->start();
    }
    m_rows = nullptr;
    m_buttons.resize(1);
    m_marked = 0;
    m_wanted = 0;
    m_growth->stop();
    m_withHits.clear();
    hide();
}

void BlockButtons::Grow(int n)
{
    m_wanted = std::max(m_wanted, n);
    if (!m_growth->isActive())
        GrowStep();
}

void BlockButtons::GrowStep()
{
    QElapsedTimer spent;
    spent.start();
    while (pending() > 0 && !spent.hasExpired(GrowStepMs))
        Create(std::min(m_wanted, count() - 1 + GrowButtons));
    if (pending() > 0)
        m_growth->start();
}

void BlockButtons::DiscardStep()
{
    QElapsedTimer spent;
    spent.start();
    while (!m_discarded.empty() && !spent.hasExpired(GrowStepMs)) {
        QWidget *rows = m_discarded.front().get();
        // From the last: each one deleted is looked up among its siblings.
        if (rows->children().isEmpty())
            m_discarded.erase(m_discarded.begin());
        else
            delete rows->children().last();
    }
    if (!m_discarded.empty())
        m_discarding->start();
}

void BlockButtons::Create(int n)
{
    if (n < count())
        return;
    m_wanted = std::max(m_wanted, n);
    const bool fresh = count() == 1;
    if (!m_rows) {
        m_rows = new Rows(m_banner, m_banner ? m_banner->grab() : QPixmap());
        WatchAsBackground(m_rows);
    }
    // New buttons are made like the template: its font and focus policy are the defaults.
    const int width = m_buttons.front()->width();
    const QSize size(Twips(465), Twips(315));
    m_buttons.reserve(m_buttons.size() + static_cast<size_t>(n));
    for (int i = count(); i <= n; ++i) {
        auto *button = new CommandButton(QString::number(i), m_rows);
        button->setObjectName(QStringLiteral("cmdLoadFile") + QString::number(i));
        button->setAccessibleName(QStringLiteral("第 %1 块").arg(i)); // what a screen reader says
        button->setAutoDefault(false);
        button->setGeometry(QRect(Position(i, width), size));
        if (button->text().size() >= LongCaption)
            FitCaption(button);
        if (m_withHits.count(i) != 0)
            ShowHits(button);
        connect(button, &QPushButton::clicked, this, [this, i] { emit clicked(i); });
        // Made while the strip is on screen (a split still running): shown by
        // hand, as a new child of a visible widget stays hidden.
        if (!fresh)
            button->show();
        m_buttons.push_back(button);
        // Every new widget posts a polish request, and each post looks through
        // the queue for one to merge with: deliver them as we go, or tens of
        // thousands of buttons take seconds instead of a fraction of one.
        if (i % 256 == 0)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    }
    const QPoint last = Position(n, width);
    // As wide as the strip and at least as tall: the rows cover the whole view.
    m_rows->resize(std::max(Twips(465) * (RowCount + 1), this->width()),
                   std::max(last.y() + size.height() + Twips(FirstTop), this->height()));
    if (!widget())
        setWidget(m_rows);
    // Rows resized while the strip is hidden reach its scroll range only when
    // it is laid out again: the range is what the rows need from now on.
    verticalScrollBar()->setRange(0, std::max(0, m_rows->height() - viewport()->height()));
    if (fresh) {
        verticalScrollBar()->setValue(0); // a new file's blocks start from the first row
        show();
        raise();
    }
}

void BlockButtons::MarkHits(const std::vector<std::int64_t> &blocks)
{
    for (const std::int64_t block : blocks) {
        if (block < 1 || block > m_wanted || !m_withHits.insert(static_cast<int>(block)).second)
            continue;
        if (block < count()) // else it is shown so when it is made
            ShowHits(button(static_cast<int>(block)));
    }
}

void BlockButtons::ClearHitMarks()
{
    for (const int index : m_withHits) {
        if (index >= count())
            break;
        QPushButton *b = button(index);
        b->setProperty("hasHits", false);
        b->setPalette(QPalette());
        QFont font = b->font();
        font.setBold(false);
        b->setFont(font);
        FitCaption(b);
    }
    m_withHits.clear();
}

bool BlockButtons::hasHits(int index) const
{
    return index > 0 && index < count() && button(index)->property("hasHits").toBool();
}

void BlockButtons::Mark(int index)
{
    if (m_marked > 0 && m_marked < count())
        button(m_marked)->setEnabled(true);
    m_marked = 0;
    if (index >= count() && index <= m_wanted)
        Create(index); // asked for before Grow came to it
    if (index > 0 && index < count()) {
        button(index)->setEnabled(false);
        m_marked = index;
        // Reached by a key or a search, it may lie out of the strip's view.
        ensureWidgetVisible(button(index), 0, 0);
    }
}

} // namespace tolvane
