// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/follow_view.h"

#include "base/error.h"
#include "block_store/block_index.h"
#include "block_store/follow_file.h"
#include "document/document.h"
#include "document/line_place.h"
#include "main_window/block_buttons.h"
#include "main_window/follow_messages.h"
#include "main_window/status_line.h"
#include "main_window/text_on_view.h"
#include "view/rich_text_box.h"

#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tolvane {

FollowView::FollowView(Document &document, TextOnView &onView, RichTextBox &view,
                       BlockButtons &buttons, StatusLine &status,
                       std::function<void(const QString &)> reopen)
    : QObject(&onView), m_document(document), m_onView(onView), m_view(view), m_buttons(buttons),
      m_status(status), m_reopen(std::move(reopen))
{
    connect(&document, &Document::blocksReady, this,
            [this] { m_knownBlocks = m_document.index().Count(); });
    connect(&document, &Document::blocksGrew, this, &FollowView::BlocksGrew);
    connect(&document, &Document::textGrew, this, &FollowView::TextGrew);
    connect(&view, &QPlainTextEdit::modificationChanged, this,
            [this](bool edited) { m_status.setViewEdited(edited); });
    // Later: an undo that ends the edits is still under way as it says so.
    connect(
        &view, &QPlainTextEdit::modificationChanged, this,
        [this](bool edited) {
            if (!edited)
                CatchUp();
        },
        Qt::QueuedConnection);
    connect(&document, &Document::followNews, this, [this](FollowNews news, const Error &error) {
        m_status.setFollowNote(FollowNewsNote(news, error));
    });
    connect(&document, &Document::followEnded, this, &FollowView::Ended);
    connect(&document, &Document::becameBlocks, this, &FollowView::BecameBlocks);
    connect(&onView, &TextOnView::blockChosen, this, &FollowView::StopChasing);
}

void FollowView::Toggle()
{
    if (!m_document.isOpen())
        return;
    QString note;
    if (m_document.following())
        m_document.Follow(false);
    else if (const Result<void> on = m_document.Follow(true); !on)
        note = on.error().reason;
    m_status.setFollowNote(note);
}

void FollowView::Forget()
{
    m_knownBlocks = 0;
    m_showEndWhenSplit = false;
    m_keptPlace.reset();
    m_placeWhenUnedited = false;
    m_moveOnQueued = false;
    m_chasing = false;
    m_held.clear();
    m_stale = false;
}

void FollowView::SplitFinished()
{
    if (std::exchange(m_showEndWhenSplit, false) && m_document.index().Count() > 0)
        ShowLastBlockEnd();
    else if (m_keptPlace)
        ShowKeptPlace();
    m_keptPlace.reset();
}

void FollowView::BecameBlocks()
{
    m_status.setFollowNote(FollowEndNote(FollowOutcome{FollowEnd::Outgrown, 0, {}}));
    m_held.clear(); // the blocks will hold it
    // The user's edits stay on view until they end; the buttons come all the same.
    m_placeWhenUnedited = m_view.document()->isModified();
    if (!m_placeWhenUnedited)
        KeepPlace();
}

void FollowView::KeepPlace()
{
    m_showEndWhenSplit = ViewAtEnd();
    const QTextCursor cursor = m_view.textCursor();
    m_keptPlace = m_view.PlaceOf(cursor.selectionStart());
    m_keptLength = cursor.selectionEnd() - cursor.selectionStart();
}

void FollowView::ShowKeptPlace()
{
    if (!m_keptPlace || m_view.document()->isModified() || m_document.index().Count() == 0)
        return;
    const RichTextBox::Place place = *m_keptPlace;
    const LinePlace in = m_document.PlaceOfLine(place.line + 1);
    m_onView.Show(in.block);
    if (m_document.shown() != in.block)
        return;
    m_onView.SelectWhenShown(RichTextBox::Place{in.line, place.column}, m_keptLength, {});
}

bool FollowView::ViewAtEnd() const
{
    // Left at the end, the view is read there while the text still comes in
    // and its layout catches up.
    return m_view.stayingAtEnd() || (!m_view.loading() && m_view.endOnView());
}

void FollowView::ShowLastBlockEnd()
{
    // The newest block whose button is made: making thousands of buttons at
    // once (a writer far ahead) would hold the window up; those still to be
    // made come a few at a time, and the view follows them.
    const std::int64_t count = m_document.index().Count();
    const std::int64_t last = std::min<std::int64_t>(count, m_buttons.count() - 1);
    if (m_view.document()->isModified() || last == 0)
        return; // the user's edits are not replaced unasked
    if (m_document.shown() != last) {
        m_view.setSmallPieces(true); // its end comes while the window goes on
        m_onView.Show(last);
        m_view.setSmallPieces(false);
    }
    if (m_document.shown() != last)
        return;
    m_view.ShowEnd();
    // The view reads the newest block: it goes on as more come, to the blocks
    // whose buttons are still to be made too.
    m_chasing = true;
    if (last < count)
        QTimer::singleShot(20, this, [this, last] {
            if (m_chasing && m_document.shown() == last && ViewAtEnd())
                ShowLastBlockEnd();
        });
}

void FollowView::MoveOnSoon()
{
    // A writer far ahead fills blocks faster than anyone reads them: the view
    // moves on at most so often, and the window stays free between.
    constexpr qint64 MoveOnMs = 100;
    if (m_moveOnQueued)
        return;
    const qint64 wait =
        m_movedOn.isValid() ? std::max<qint64>(0, MoveOnMs - m_movedOn.elapsed()) : 0;
    if (wait == 0) {
        m_movedOn.start();
        ShowLastBlockEnd();
        return;
    }
    m_moveOnQueued = true;
    QTimer::singleShot(wait, this, [this, shown = m_document.shown()] {
        m_moveOnQueued = false;
        if (m_document.shown() == shown && ViewAtEnd()) {
            m_movedOn.start();
            ShowLastBlockEnd();
        }
    });
}

void FollowView::BlocksGrew(const std::vector<BlockEntry> &blocks)
{
    const std::int64_t lastBefore = m_knownBlocks;
    m_knownBlocks = m_document.index().Count();
    m_buttons.Grow(static_cast<int>(m_knownBlocks));
    m_status.ShowSize();
    const std::int64_t shown = m_document.shown();
    if (shown == 0 || (shown != lastBefore && !m_chasing))
        return;              // only the newest block on view follows the file
    m_chasing = ViewAtEnd(); // scrolled away, the user reads where they are
    if (m_knownBlocks > shown && m_chasing) {
        // Read at its end, as tail -f does: the view goes on to the newest block.
        MoveOnSoon();
        return;
    }
    const bool grew = std::any_of(blocks.begin(), blocks.end(), [shown](const BlockEntry &block) {
        return block.number == shown;
    });
    if (!grew)
        return;
    Result<BlockText> block = m_document.ReadBlock(shown);
    if (block.ok())
        m_view.Grow(std::move(block.value().source));
}

void FollowView::TextGrew(const QByteArray &bytes)
{
    m_status.ShowSize();
    if (m_stale)
        return;
    m_held += bytes; // in order, after what came while the view was edited
    if (!m_view.document()->isModified())
        m_view.AppendBytes(std::exchange(m_held, {}));
}

void FollowView::CatchUp()
{
    if (m_view.document()->isModified() || !m_document.isOpen())
        return;
    if (m_document.whole()) {
        if (!m_held.isEmpty() && !m_stale)
            m_view.AppendBytes(std::exchange(m_held, {}));
        return;
    }
    const std::int64_t shown = m_document.shown();
    if (shown == 0) {
        // Still the text shown whole that became blocks meanwhile: the block of its place now.
        if (m_placeWhenUnedited && !m_document.splitting() && m_document.index().Count() > 0) {
            m_placeWhenUnedited = false;
            KeepPlace();
            SplitFinished();
        }
        return;
    }
    if (m_chasing && m_knownBlocks > shown && ViewAtEnd()) {
        MoveOnSoon(); // newer blocks came meanwhile
        return;
    }
    // The block as it is now, whatever it gained while the view was edited.
    Result<BlockText> block = m_document.ReadBlock(shown);
    if (block.ok())
        m_view.Grow(std::move(block.value().source));
}

void FollowView::Ended(const FollowOutcome &outcome)
{
    if (outcome.end != FollowEnd::Truncated && outcome.end != FollowEnd::Replaced) {
        m_status.setFollowNote(FollowEndNote(outcome));
        return;
    }
    // The blocks no longer match the file: it is opened again from its start
    // and followed on; a user reading the end reads the new end.
    const bool atEnd =
        ViewAtEnd() && (m_document.whole() || m_document.shown() == m_document.index().Count());
    const QString path = m_document.path(); // forgotten as it is opened again
    m_reopen(path);
    if (m_document.isOpen()) {
        m_document.Follow(true);
        if (m_document.whole() && atEnd)
            m_view.ShowEnd();
        m_showEndWhenSplit = atEnd && !m_document.whole();
        m_stale = m_document.whole() && m_view.document()->isModified();
    }
    m_status.setFollowNote(FollowEndNote(outcome));
}

} // namespace tolvane
