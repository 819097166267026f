// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/block_index.h"
#include "view/rich_text_box.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

class BlockButtons;
class Document;
class StatusLine;
class TextOnView;
struct FollowOutcome;

// What following a growing file does to the window: the buttons grow, the
// block on view grows, a view read at its end goes on to the newest block as
// tail -f does, and the status line tells what became of the file.
class FollowView : public QObject {
    Q_OBJECT
public:
    // `reopen` opens the file again from its start, edits on view left as they are.
    FollowView(Document &document, TextOnView &onView, RichTextBox &view, BlockButtons &buttons,
               StatusLine &status, std::function<void(const QString &)> reopen);

    // Following on and off for the file open (Ctrl+T).
    void Toggle();
    // The user chose a block: the view no longer goes on to the newest.
    void StopChasing() { m_chasing = false; }
    // The split ended: a view that read the end of the file opened again reads its new end.
    void SplitFinished();
    // Everything of the last file goes, before another is opened.
    void Forget();

private:
    void BlocksGrew(const std::vector<BlockEntry> &blocks);
    // The file shown whole is being cut into blocks: where the user reads is kept.
    void BecameBlocks();
    // Its blocks are written: the view shows the block of that place, or the
    // last block's end for a user who read the end.
    void ShowKeptPlace();
    // Notes where the user reads in the text shown whole.
    void KeepPlace();
    void TextGrew(const QByteArray &bytes);
    // The status line tells the length taken: at once, or a little later
    // when it did a moment ago.
    void ShowSizeSoon();
    // The view holds no edits (any more): it shows what the file gained meanwhile.
    void CatchUp();
    void Ended(const FollowOutcome &outcome);
    // Whether the view shows the end of the text taken so far.
    bool ViewAtEnd() const;
    // Shows the last block, at its end.
    void ShowLastBlockEnd();
    // The same, for a view read at its end as new blocks come: at once after
    // a quiet spell, else once blocks stop coming (at most a second later).
    void MoveOnSoon();
    // The view shows `shown` still, read at its end: it moves on now, or
    // waits on while blocks keep coming.
    void MoveOnWhenCalm(std::int64_t shown);

    Document &m_document;
    TextOnView &m_onView;
    RichTextBox &m_view;
    BlockButtons &m_buttons;
    StatusLine &m_status;
    std::function<void(const QString &)> m_reopen;
    std::int64_t m_knownBlocks = 0;  // blocks the window has heard of
    bool m_showEndWhenSplit = false; // opened again while the user read its end
    // Where the selection lay in a text shown whole that is being cut into
    // blocks: its first line (from 0) and column, and its length.
    std::optional<RichTextBox::Place> m_keptPlace;
    std::int64_t m_keptLength = 0;
    // Became blocks while the view held edits: once they end, the block of the place on view.
    bool m_placeWhenUnedited = false;
    // Blocks that come less than this apart are a flood: the view waits for
    // its end, but moves on at least this often.
    static constexpr qint64 CalmMs = 100;
    static constexpr qint64 FloodShowMs = 1000;
    // Since the view last moved on to a new block (or first waited to).
    QElapsedTimer m_movedOn;
    QElapsedTimer m_blockCame; // since a block newer than the one on view last came
    bool m_moveOnQueued = false;
    // The view reads the newest block at its end (the newest whose button is
    // made): it goes on to the next as they come.
    bool m_chasing = false;
    QElapsedTimer m_sizeShown; // since the status line last told the length
    bool m_sizeQueued = false;
    std::uint64_t m_forgotten = 0; // files forgotten: a late length is of another
    // What a file shown whole gained while the view held edits, to come after its text.
    QByteArray m_held;
    // The view kept edits when the file was opened again: its text is not the file's.
    bool m_stale = false;
};

} // namespace tolvane
