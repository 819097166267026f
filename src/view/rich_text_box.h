// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "text/byte_source.h"
#include "text/text_codec.h"

#include <QByteArray>
#include <QPlainTextEdit>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QMenu;
class QTextBlock;
class QTimer;

namespace tolvane {

struct DecodedText;
struct RtfDocument;

// The main window's text view: loads a file (as rich text when it is RTF and
// the default type is asked for, else as plain text), lets the user read,
// select and edit it, and saves it as plain text. Characters that cannot be
// shown as themselves (text/stand_ins.h) and bytes the encoding cannot read
// (U+FFFD) are shown by coloured stand-ins and saved back as they were.
class RichTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    enum FileType { RichText = 0, PlainText = 1 };

    explicit RichTextBox(QWidget *parent = nullptr);

    // Replaces the whole content with the file's; on failure the content stays.
    Result<void> LoadFile(const QString &path, int type = RichText, const LoadHints &hints = {});
    // The same for bytes already read. A long text is shown in pieces, the
    // beginning at once and the rest while the window goes on working; the
    // view is read-only until the last piece is in.
    void LoadBytes(QByteArray bytes, int type, const LoadHints &hints = {});
    // Loads `source` as plain text in the same way, reading it as it is shown.
    // When its first part cannot be read, the content stays; a later part
    // that cannot be read ends the load there (loadFailed).
    Result<void> LoadSource(ByteSource source, const LoadHints &hints = {});
    // The text loaded has grown at its end: `source` holds what was loaded
    // and more. What was shown stays, the last line (which may have been cut
    // in a character or in a CR LF) is shown again with what follows it, and
    // the user's place is kept; a view at its end stays there. Saved edited,
    // the view grows after the text saved. False, and nothing changes, while
    // the view holds edits not saved, or when it holds no plain text loaded.
    // Growing ends what undo remembers.
    bool Grow(ByteSource source);
    // The same for a text loaded from bytes in memory: `more` follow them.
    bool AppendBytes(const QByteArray &more);
    // The text's last line is on view (it may be scrolled a little further).
    bool endOnView() const;
    // Left at the end (ShowEnd, or at its end when it grew, or scrolled there
    // by the user), the view follows the text still coming in, until the user
    // scrolls away.
    bool stayingAtEnd() const { return m_stayAtEnd; }
    // Scrolls to the end, and stays there as text comes in (Grow, or the
    // pieces of a load) until the user scrolls away.
    void ShowEnd();
    // Pieces of a text loaded are still to come.
    bool loading() const { return m_next >= 0; }
    // Takes in the pieces still to come, now.
    void FinishLoading();
    // Reads the bytes loaded into memory, for a source about to go away: the
    // rest still comes in, and an unedited save still writes them.
    void KeepBytes();
    // Writes the content as plain text, replacing any file of that name only
    // once the new one is complete. Unedited, it is the bytes loaded, read
    // again from where they came. Saved, the text is no longer modified, and
    // what was saved stands for the text loaded: saved again, it is written
    // as it was, and a text that grows grows after it.
    Result<void> SaveFile(const QString &path, int type = PlainText);
    // What SaveFile writes, for a caller that writes it elsewhere (into the
    // file a block came from); Saved(bytes) once it is written.
    Result<QByteArray> ContentBytes();
    void Saved(const QByteArray &bytes);

    // A right click shows the edit menu.
    void setAutoVerbMenu(bool on);
    // What a part adds to that menu (the encodings to read the text in).
    void setMenuExtension(std::function<void(QMenu *)> extend) { m_extendMenu = std::move(extend); }

    // The lines on view, first and last, as Text() counts them (from 0).
    std::pair<qint64, qint64> LinesOnView() const;

    QByteArray encoding() const { return m_encoding; }

    // The text as loaded or edited, line ends as '\n' (unlike toPlainText(),
    // which shows very long lines in pieces).
    QString Text() const;

    // Places as Text() has them: a line (from 0) and a column in it.
    struct Place {
        qint64 line = 0;
        qint64 column = 0;
    };
    // The cursor position of a place, clamped to the text.
    int PositionOf(Place place) const;
    Place PlaceOf(int position) const;
    // Selects `length` characters from `place` and scrolls them into view.
    void SelectAt(Place place, qint64 length);
    // The number of lines, as Text() has them.
    qint64 lineCount() const;

    // Places marked with a background (the hits of a search), in text
    // order: only those on view are drawn. Loading another text clears them.
    struct Highlight {
        Place place;
        qint64 length = 0;
    };
    void SetHighlights(std::vector<Highlight> highlights);
    const std::vector<Highlight> &highlights() const { return m_highlights; }
    // The marks drawn now: those on view.
    int highlightsDrawn() const { return static_cast<int>(extraSelections().size()); }

    // Longer lines are shown in pieces of this many characters.
    static constexpr qsizetype DisplayLineLimit = 4096;
    // A text is shown this many bytes of the file at a time (ending at a line
    // end), the first piece at once, the rest each from the event loop, in
    // pieces made smaller where that takes the view too long (short lines).
    // A line longer than LoadPiece and LongLineSlack more is cut inside.
    static constexpr qsizetype LoadPiece = 1 << 19;
    static constexpr qsizetype LongLineSlack = 1 << 16;
    // A piece holds this many lines at most.
    static constexpr int PieceLines = 8192;
    // What a text that grows adds is shown in smaller pieces: it comes while
    // the user reads, and a writer far ahead must not hold the window up.
    static constexpr qsizetype GrowthPiece = 1 << 16;
    // Texts loaded from now on come in those smaller pieces too (a block of a
    // followed file, shown as the writer fills it).
    void setSmallPieces(bool on) { m_smallPieces = on; }

    // Line numbers in a gutter beside the text, each on the first piece of
    // its line only. Off until switched on.
    void setLineNumbersShown(bool on);
    bool lineNumbersShown() const { return m_gutter && !m_gutter->isHidden(); }
    // The text's first line is line `first` of its file; `widest`, the
    // largest number the file's lines reach so far, keeps the gutter as wide
    // as another part of the file would need. A text loaded is numbered from
    // 1 again, in a gutter as wide as before.
    void setLineNumbers(qint64 first, qint64 widest = 0);
    qint64 firstLineNumber() const { return m_firstLine; }
    // The numbers the gutter shows now, top down: each with the position of
    // its line's first piece.
    struct NumberOnView {
        qint64 number = 0;
        int position = 0;
    };
    std::vector<NumberOnView> lineNumbersOnView() const;
    const QWidget *lineNumberGutter() const { return m_gutter; }

    // The text's size in points, from SmallestTextSize to LargestTextSize;
    // 0: the default, the desktop's own.
    static constexpr int SmallestTextSize = 6;
    static constexpr int LargestTextSize = 72;
    void setTextSize(int points);
    int textSize() const { return m_textSize; }
    // Larger (steps > 0) or smaller by a point a step, within the limits.
    void ZoomText(int steps);

signals:
    // Page Down, the down arrow or the wheel at the very end of the text, or
    // Page Up, the up arrow or the wheel at its very start: the reader goes on
    // past it.
    void pastEnd();
    void pastStart();
    void loadFinished();
    void loadFailed(const tolvane::Error &error);
    // The text's size changed (setTextSize, ZoomText, Ctrl and the wheel).
    void textSizeChanged();

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum BlockState { Continuation = 1 };
    // What a piece after the first may take the view to show, and the
    // smallest piece it is cut down to for that.
    static constexpr double PieceTimeMs = 20;
    static constexpr qsizetype SmallestPiece = 1 << 14;
    enum LineEnd { Lf = 1, CrLf = 2 };

    Result<QByteArray> PlainBytes() const;
    // Grow() for `source` read as the view's own bytes.
    bool GrowTo(ByteSource source);
    // How much of the text that grows (Grow) the view holds.
    std::int64_t grownFrom() const;
    // The text on view, saved as `bytes`, is the text loaded from now on.
    void TakeAsLoaded(QByteArray bytes);
    void AppendPiece(const DecodedText &decoded);
    // Shows `first`, the first piece of `source`, and the rest as the window goes on.
    void Begin(ByteSource source, const LoadHints &hints, const QByteArray &first);
    void LoadNextPiece();
    void ShowPiece(const QByteArray &piece);
    void ShowBytes(QByteArrayView bytes);
    // To the end, and stays there.
    void ScrollToEnd(int maximum);
    void ShowRtf(const RtfDocument &rtf);
    // The text of `block` as the file has it: stand-ins turned back into what they stand for.
    // `raw`, when given, gets the bytes of each stand-in for bytes, at its index in the text.
    QString BlockText(const QTextBlock &block, std::vector<RawBytes> *raw = nullptr) const;
    LineEnd LineEndOf(const QTextBlock &block) const;
    void PlainStyleForTyping();
    // Draws the marks on view, once the window has done what it is doing.
    void DrawHighlightsSoon();
    void DrawHighlights();
    // The gutter: its width (`narrower`: it may lose some), its place
    // beside the viewport, its numbers.
    void FitGutter(bool narrower = true);
    void PlaceGutter();
    // The wheel turned with Ctrl: the text larger or smaller.
    void ZoomByWheel(QWheelEvent *event);
    void PaintLineNumbers(QPaintEvent *event);
    // Calls `number(block, top, n)` for each line starting on view, down to
    // `bottom` (in viewport pixels).
    void
    ForEachNumberOnView(int bottom,
                        const std::function<void(const QTextBlock &, int, qint64)> &number) const;
    // Paragraphs before `block` that continue a line: counted once, kept
    // until the text before them changes.
    int PiecesBefore(int block) const;
    void TextChangedFrom(int position);

    ByteSource m_source; // what was last loaded as plain text, for an exact save
    // Saved edited, m_source is the bytes saved (m_saved) in place of the
    // first m_savedCovers bytes of the text that grows, then the rest of
    // that text; -1: m_source is that text itself.
    QByteArray m_saved;
    std::int64_t m_savedCovers = -1;
    QByteArray m_firstLeadIn; // the bytes before m_source, from the load
    bool m_loadedPlain = false;
    QByteArray m_encoding = "UTF-8";
    LineEnd m_lineEnd = Lf;  // the file's most common; a line without its own mark has it
    bool m_standIns = false; // some characters are shown by stand-ins
    bool m_bom = false;
    bool m_softBreaks = false; // some paragraphs continue the line before them
    std::int64_t m_next = -1;  // where the next piece of m_source starts; -1: all shown
    QByteArray m_leadIn;       // the bytes before the next piece
    // The last line shown when no line end ends it: where it begins in the
    // source and in the view, and the bytes before it.
    std::int64_t m_tailStart = 0;
    int m_tailPosition = 0;
    QByteArray m_tailLeadIn;
    bool m_midLine = false; // the last piece shown was cut inside a line
    // The characters of the last line since its last paragraph began, and
    // whether a new paragraph is due before the next character.
    qsizetype m_column = 0;
    bool m_breakDue = false;
    qsizetype m_pieceSize = LoadPiece; // the next piece, at most
    QTimer *m_nextPiece = nullptr;
    // Left at its end (by the user, by ShowEnd, or at its end when it grew),
    // the view stays at the end as text comes in.
    bool m_stayAtEnd = false;
    bool m_growing = false; // what is coming in comes in small pieces
    bool m_smallPieces = false;
    std::vector<Highlight> m_highlights;
    bool m_highlightsQueued = false;
    bool m_scrollingToEnd = false; // the view itself moves the scroll bar
    QWidget *m_gutter = nullptr;   // made when first shown
    qint64 m_firstLine = 1;
    qint64 m_widestLine = 0;
    // Numbers of the paragraphs that continue a line, in order, as far as
    // m_piecesKnown (paragraphs before it were looked at).
    mutable std::vector<int> m_pieces;
    mutable int m_piecesKnown = 0;
    int m_textSize = 0;
    int m_wheelZoom = 0; // of the wheel turned with Ctrl, less than a step
    std::function<void(QMenu *)> m_extendMenu;
};

} // namespace tolvane
