// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/where_label.h"

#include "block_store/block_index.h"
#include "document/document.h"
#include "main_window/status_bar.h"
#include "main_window/text_on_view.h"
#include "platform/twips.h"
#include "view/rich_text_box.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRect>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace tolvane {

WhereLabel::WhereLabel(Document &document, RichTextBox &view, TextOnView &onView,
                       QWidget *statusBar)
    : QObject(statusBar), m_document(document), m_view(view), m_label(new QLabel(statusBar))
{
    m_label->setObjectName(QStringLiteral("lblWhere"));
    m_label->hide();
    // After the status text, wherever that ends: it is never covered.
    m_text = statusBar->findChild<QLabel *>(QStringLiteral("lblState"));
    if (m_text)
        m_text->installEventFilter(this);
    const auto update = [this] { Update(); };
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, update);
    connect(view.verticalScrollBar(), &QScrollBar::rangeChanged, this, update);
    // The view scrolls itself (keys, typing, a place selected) with the scroll
    // bar's signals blocked: it tells of that as a request to paint, moved.
    connect(&view, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        if (dy != 0 || rect.contains(m_view.viewport()->rect())) // not the cursor blinking
            Update();
    });
    connect(&view, &RichTextBox::textSizeChanged, this, update);
    m_viewport = view.viewport();
    view.viewport()->installEventFilter(this);
    connect(&view, &RichTextBox::loadFinished, this, update);
    connect(view.document(), &QTextDocument::blockCountChanged, this, update);
    connect(&onView, &TextOnView::blockShown, this, update);
    connect(&document, &Document::blocksReady, this, update);
    connect(&document, &Document::blocksGrew, this, update);
    connect(&document, &Document::splitStarted, this, update);
    connect(&document, &Document::splitFinished, this, update);
    connect(&document, &Document::encodingChosen, this, update);
    connect(&document, &Document::cutAgain, this, update);
}

QString WhereLabel::text() const
{
    return m_label->isVisible() ? m_label->text() : QString();
}

void WhereLabel::Update()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        Show();
    });
}

void WhereLabel::Show()
{
    if (!m_document.isOpen()) {
        m_label->hide();
        FitStatusText(m_label->parentWidget());
        return;
    }
    QString text = QString::fromLatin1(m_document.encoding());
    const auto [top, bottom] = m_view.LinesOnView();
    std::int64_t first = 0, lines = 0, total = 0;
    if (m_document.whole()) {
        // The empty line after a last line end is no line.
        lines = m_view.lineCount();
        if (lines > 1 && m_view.document()->lastBlock().text().isEmpty())
            --lines;
        total = lines;
    } else if (m_document.shown() >= 1 && m_document.shown() <= m_document.index().Count()) {
        const BlockEntry &block = m_document.index().Block(m_document.shown());
        first = block.linesBefore;
        // Its first line began in the block before unless that one ended with a line end.
        lines = block.lineEnds + 1;
        total = m_document.LineCount();
        text += QStringLiteral("  第 %1 块").arg(m_document.shown());
    }
    // The count of all lines is said on demand: the label stays short enough for the status
    // text before it to keep some room at the window's size.
    QString count;
    if (total > 0) {
        const std::int64_t a = std::min<std::int64_t>(first + top + 1, total);
        const std::int64_t b = std::clamp<std::int64_t>(
            first + std::min<std::int64_t>(bottom, lines - 1) + 1, a, total);
        text += QStringLiteral(" 第 %1–%2 行").arg(a).arg(b);
        count = QStringLiteral("共 %1 行").arg(total);
    }
    if (text == m_label->text() && m_label->isVisible())
        return; // as it was: nothing to lay out again
    m_label->setText(text);
    m_label->setToolTip(count);
    m_label->setAccessibleName(count.isEmpty() ? QString()
                                               : text + QStringLiteral("(%1)").arg(count));
    m_label->adjustSize();
    m_label->show();
    FitStatusText(m_label->parentWidget()); // which gives way to this one
    Place();
}

void WhereLabel::Place()
{
    const int after = m_text ? m_text->geometry().right() : 0;
    m_label->move(after + GapBeforeWhere(m_label), m_text ? m_text->y() : Twips(30));
}

bool WhereLabel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        Place();
    else if (watched == m_viewport &&
             (event->type() == QEvent::Resize || event->type() == QEvent::Paint))
        Update(); // more or fewer lines on view, or laid out anew (a text size)
    return QObject::eventFilter(watched, event);
}

} // namespace tolvane
