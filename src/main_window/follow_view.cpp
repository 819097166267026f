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
    ++m_forgotten;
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
    // made come a few at a time, and the view follows them once they are.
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
        MoveOnSoon();
}

void FollowView::MoveOnSoon()
{
    // A writer far ahead fills blocks faster than anyone reads them. Each
    // block put on view is read and laid out on the window's thread, which
    // the follower shares two cores with: while blocks keep coming, the view
    // waits until none has come for a moment (or a second has passed), and
    // moves on once, to the newest. A new block after a quiet spell is shown
    // at once when it holds little yet (the line that began it, say): one
    // already long is most likely a flood's, and waits for its end too.
    constexpr std::int64_t LittleBytes = std::int64_t{64} * 1024;
    m_blockCame.start();
    if (m_moveOnQueued)
        return;
    const BlockIndex &index = m_document.index();
    const bool little = index.Count() > 0 && index.Block(index.Count()).length <= LittleBytes;
    if (little && (!m_movedOn.isValid() || m_movedOn.elapsed() >= CalmMs)) {
        m_movedOn.start();
        ShowLastBlockEnd();
        return;
    }
    if (!m_movedOn.isValid())
        m_movedOn.start(); // the second it waits at most runs from now
    m_moveOnQueued = true;
    QTimer::singleShot(CalmMs, this, [this, shown = m_document.shown()] { MoveOnWhenCalm(shown); });
}

void FollowView::MoveOnWhenCalm(std::int64_t shown)
{
    m_moveOnQueued = false;
    if (m_document.shown() != shown || !m_chasing || !ViewAtEnd())
        return; // the user went elsewhere meanwhile
    const bool flooding = m_blockCame.elapsed() < CalmMs || m_buttons.pending() > 0;
    if (flooding && m_movedOn.elapsed() < FloodShowMs) {
        m_moveOnQueued = true;
        QTimer::singleShot(CalmMs, this, [this, shown] { MoveOnWhenCalm(shown); });
        return;
    }
    m_movedOn.start();
    ShowLastBlockEnd();
}

void FollowView::BlocksGrew(const std::vector<BlockEntry> &blocks)
{
    const std::int64_t lastBefore = m_knownBlocks;
    m_knownBlocks = m_document.index().Count();
    m_buttons.Grow(static_cast<int>(m_knownBlocks));
    ShowSizeSoon();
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

void FollowView::ShowSizeSoon()
{
    // Each new text of the status line is laid out and painted again: a
    // writer far ahead would have that done for every piece the follower
    // takes, on the thread the follower shares the processor with.
    constexpr qint64 SizeEveryMs = 100;
    if (m_sizeQueued)
        return;
    const qint64 wait =
        m_sizeShown.isValid() ? std::max<qint64>(0, SizeEveryMs - m_sizeShown.elapsed()) : 0;
    if (wait == 0) {
        m_sizeShown.start();
        m_status.ShowSize();
        return;
    }
    m_sizeQueued = true;
    QTimer::singleShot(wait, this, [this, file = m_forgotten] {
        m_sizeQueued = false;
        if (file != m_forgotten || !m_document.isOpen() || m_document.splitting())
            return; // another file, or the status line tells of something else now
        m_sizeShown.start();
        m_status.ShowSize();
    });
}

void FollowView::TextGrew(const QByteArray &bytes)
{
    m_status.ShowSize(); // a text read whole is short: it comes in a few pieces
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
