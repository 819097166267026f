// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>

namespace tolvane {

class Document;
struct SplitOutcome;

// The status line's text, composed of its parts: what the open file is (its
// size line, how far its split or unpacking got, a failure), the word of a
// search step that went round the end in its place, then what following
// found and that it is on, and a note that the file looks binary.
class StatusLine : public QObject {
    Q_OBJECT
public:
    // Follows the split of `document` by itself.
    explicit StatusLine(const Document &document, QObject *parent = nullptr);

    QString shown() const { return m_shown; }
    // The file's own text: a failure, a search that found nothing.
    void setText(const QString &text);
    // A file was opened: its size line, or for one split in the background,
    // what is known until the split measures it.
    void Opened();
    // The size line of the file open, as long as it is known.
    void ShowSize();
    // A split's progress shows only once it has run this long.
    void setProgressDelay(int ms) { m_progressDelayMs = ms; }

    // A search step went on from the other end; said until a step that does not.
    void ShowWrapped(bool forward);
    void EndWrapped();

    void setFollowNote(const QString &note);
    // The view holds edits not saved: following does not change it meanwhile.
    void setViewEdited(bool edited);

    // Everything of the last file goes, before another is opened.
    void Forget();

signals:
    void changed(const QString &text);

private:
    void SplitStarted(qint64 length);
    void SplitProgressed(qint64 done, qint64 total);
    void SplitFinished(const SplitOutcome &outcome);
    void UnpackFinished(const SplitOutcome &outcome);
    void Compose();

    const Document &m_document;
    QString m_text;
    QString m_sizeLine; // of a split file, that its progress adds to
    QString m_wrapped;  // shown in place of the text while set
    QString m_followNote;
    bool m_viewEdited = false;
    QElapsedTimer m_splitClock;
    int m_progressDelayMs = 300;
    QString m_shown;
};

} // namespace tolvane
