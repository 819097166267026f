// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/status_line.h"

#include "block_store/split_file.h"
#include "document/document.h"
#include "main_window/display_path.h"
#include "main_window/follow_messages.h"
#include "main_window/split_messages.h"
#include "tool_windows/search_messages.h"
#include "unpack/packing.h"

namespace tolvane {

StatusLine::StatusLine(const Document &document, QObject *parent)
    : QObject(parent), m_document(document)
{
    // The three split signals drive the size line and its progress while a file is cut into
    // blocks.
    connect(&document, &Document::splitStarted, this, &StatusLine::SplitStarted);
    connect(&document, &Document::splitProgressed, this, &StatusLine::SplitProgressed);
    connect(&document, &Document::splitFinished, this, &StatusLine::SplitFinished);
    // A followed file read whole is cut into blocks: its split is told as an opened one's.
    connect(&document, &Document::becameBlocks, this, [this] {
        // Clearing the size line holds back progress until SplitStarted sets a new one; restarting
        // the clock delays the first progress as for an opened file.
        m_sizeLine.clear();
        m_splitClock.start();
    });
}

void StatusLine::setText(const QString &text)
{
    m_text = text;
    // New text ends any wrap notice, so Compose shows the new text in the notice's place.
    m_wrapped.clear();
    Compose();
}

void StatusLine::Opened()
{
    // Cleared first so that a previous file's size line never carries progress for this one.
    m_sizeLine.clear();
    if (m_document.whole()) {
        ShowSize();
        return;
    }
    // The blocks come as they are written.
    if (m_document.packing() != Packing::None)
        m_sizeLine = UnpackingLine(DisplayPath(m_document.path()),
                                   PackingName(m_document.packing()), m_document.packedLength());
    // A compressed file shows its unpacking line at once, since SplitStarted leaves it alone. An
    // uncompressed one shows an empty line until SplitStarted.
    setText(m_sizeLine);
    // Progress waits m_progressDelayMs from here before it is shown.
    m_splitClock.start();
}

void StatusLine::ShowSize()
{
    setText(SizeLine(DisplayPath(m_document.path()), m_document.length()));
}

void StatusLine::ShowWrapped(bool forward)
{
    m_wrapped = WrappedMessage(forward);
    Compose();
}

void StatusLine::EndWrapped()
{
    // With no notice up, nothing is recomposed or emitted again.
    if (m_wrapped.isEmpty())
        return;
    m_wrapped.clear();
    Compose();
}

void StatusLine::setFollowNote(const QString &note)
{
    m_followNote = note;
    Compose();
}

void StatusLine::setViewEdited(bool edited)
{
    // The paused mark only shows while following, so an unchanged state, or a file not followed,
    // emits nothing.
    if (edited == m_viewEdited)
        return;
    m_viewEdited = edited;
    if (m_document.following())
        Compose();
}

// Does not compose, so the cleared notes disappear only at the next text set.
void StatusLine::Forget()
{
    m_followNote.clear();
    m_wrapped.clear();
}

void StatusLine::SplitStarted(qint64 length)
{
    if (m_document.packing() != Packing::None)
        return; // its text's length is told when it is all unpacked
    m_sizeLine = SizeLine(DisplayPath(m_document.path()), length);
    setText(m_sizeLine);
}

void StatusLine::SplitProgressed(qint64 done, qint64 total)
{
    // Too soon after the start, or with no size line yet, progress is not shown; a quick split
    // therefore shows no percentages.
    if (m_splitClock.elapsed() < m_progressDelayMs || m_sizeLine.isEmpty())
        return;
    setText(m_document.packing() != Packing::None ? UnpackProgressLine(m_sizeLine, done, total)
                                                  : ProgressLine(m_sizeLine, done, total));
}

void StatusLine::SplitFinished(const SplitOutcome &outcome)
{
    const QString path = DisplayPath(m_document.path());
    // A compressed file's ending is handled apart. For other files, success adds the load time,
    // and a shrunk file shows its new length.
    if (m_document.packing() != Packing::None)
        UnpackFinished(outcome);
    else if (outcome.ok())
        setText(m_sizeLine + TimingSuffix(outcome.seconds));
    else if (outcome.failure == SplitFailure::BlockSize)
        setText(FailureLine(path));
    else if (outcome.failure == SplitFailure::Shrunk)
        setText(SizeLine(path, outcome.shrunkTo));
    else
        setText(m_sizeLine); // no progress left in it
}

void StatusLine::UnpackFinished(const SplitOutcome &outcome)
{
    // A text read whole is told of once it is on view.
    if (outcome.failure == SplitFailure::Cancelled || m_document.whole())
        return;
    const QString path = DisplayPath(m_document.path());
    // With no block written, only the failure line is shown, with no size.
    if (outcome.blocks == 0) {
        setText(FailureLine(path)); // stopped before its first block
        return;
    }
    // The text as far as it was unpacked (a failure's outcome may tell what it needed instead).
    QString line = SizeLine(path, m_document.length()) + PackedSuffix(outcome.packedLength);
    if (outcome.ok())
        line += TimingSuffix(outcome.seconds);
    // Any bytes left after the compressed data are reported after the timing.
    if (outcome.trailingBytes > 0)
        line += TrailingSuffix(outcome.trailingBytes);
    setText(line);
}

void StatusLine::Compose()
{
    // A wrap notice hides the main text until setText or EndWrapped clears it.
    QString text = m_wrapped.isEmpty() ? m_text : m_wrapped;
    // The binary note is added only to non-empty text, while the follow note and following mark
    // are added even to an empty line.
    if ((m_document.looksBinary() || m_document.kind().namedNotText()) && !text.isEmpty())
        text += QStringLiteral("  ") + BinaryNote(m_document.kind());
    if (!m_followNote.isEmpty())
        text += QStringLiteral("  ") + m_followNote;
    if (m_document.following())
        text += QStringLiteral("  ") + (m_viewEdited ? FollowingPausedMark() : FollowingMark());
    m_shown = text;
    emit changed(text);
}

} // namespace tolvane
