// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's following of a growing file.
#include "base/error.h"
#include "block_store/block_index.h"
#include "block_store/follow_file.h"
#include "document/document.h"
#include "main_window/block_buttons.h"
#include "main_window/display_path.h"
#include "main_window/follow_messages.h"
#include "main_window/frm_main.h"
#include "main_window/split_messages.h"
#include "view/rich_text_box.h"

#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolvane {

void frmMain::ConnectFollowing()
{
    auto *key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(key, &QShortcut::activated, this, &frmMain::ToggleFollowing);
    connect(&m_document, &Document::blocksGrew, this, &frmMain::FollowedBlocksGrew);
    connect(&m_document, &Document::textGrew, this, &frmMain::FollowedTextGrew);
    connect(&m_document, &Document::followNews, this, [this](FollowNews news, const Error &error) {
        m_followNote = FollowNewsNote(news, error);
        ShowStatus();
    });
    connect(&m_document, &Document::followEnded, this, &frmMain::FollowEnded);
}

void frmMain::ToggleFollowing()
{
    if (!m_document.isOpen())
        return;
    m_followNote.clear();
    if (m_document.following())
        m_document.Follow(false);
    else if (const Result<void> on = m_document.Follow(true); !on)
        m_followNote = on.error().reason;
    ShowStatus();
}

bool frmMain::ViewAtEnd() const
{
    // Left at the end, the view is read there while the text still comes in
    // and its layout catches up.
    return txtBox->stayingAtEnd() || (!txtBox->loading() && txtBox->endOnView());
}

void frmMain::ShowLastBlockEnd()
{
    // The newest block whose button is made: making thousands of buttons at
    // once (a writer far ahead) would hold the window up; those still to be
    // made come a few at a time, and the view follows them.
    const std::int64_t count = m_document.index().Count();
    const std::int64_t last = std::min<std::int64_t>(count, cmdLoadFile->count() - 1);
    if (txtBox->document()->isModified() || last == 0)
        return; // the user's edits are not replaced unasked
    if (m_document.shown() != last) {
        txtBox->setSmallPieces(true); // its end comes while the window goes on
        cmdLoadFile_Click(static_cast<int>(last));
        txtBox->setSmallPieces(false);
    }
    if (m_document.shown() != last)
        return;
    txtBox->ShowEnd();
    // The view reads the newest block: it goes on as more come, to the blocks
    // whose buttons are still to be made too.
    m_chasing = true;
    if (last < count)
        QTimer::singleShot(20, this, [this, last] {
            if (m_chasing && m_document.shown() == last && ViewAtEnd())
                ShowLastBlockEnd();
        });
}

void frmMain::MoveOnSoon()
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

void frmMain::FollowedBlocksGrew(const std::vector<BlockEntry> &blocks)
{
    const std::int64_t lastBefore = m_knownBlocks;
    m_knownBlocks = m_document.index().Count();
    cmdLoadFile->Grow(static_cast<int>(m_knownBlocks));
    SetStatus(SizeLine(DisplayPath(m_document.path()), m_document.length()));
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
        txtBox->Grow(std::move(block.value().source));
}

void frmMain::FollowedTextGrew(const QByteArray &bytes)
{
    txtBox->AppendBytes(bytes);
}

void frmMain::FollowEnded(const FollowOutcome &outcome)
{
    if (outcome.end != FollowEnd::Truncated && outcome.end != FollowEnd::Replaced) {
        m_followNote = FollowEndNote(outcome);
        ShowStatus();
        return;
    }
    // The blocks no longer match the file: it is opened again from its start
    // and followed on; a user reading the end reads the new end.
    const bool atEnd =
        ViewAtEnd() && (m_document.whole() || m_document.shown() == m_document.index().Count());
    const QString path = m_document.path();
    ForgetFile();
    OpenFile(path, true);
    m_followNote = FollowEndNote(outcome);
    if (m_document.isOpen()) {
        m_document.Follow(true);
        if (m_document.whole() && atEnd)
            txtBox->ShowEnd();
        m_showEndWhenSplit = atEnd && !m_document.whole();
    }
    ShowStatus();
}

} // namespace tolvane
