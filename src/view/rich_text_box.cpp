// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/rich_text_box.h"

#include "base/error.h"
#include "text/byte_source.h"
#include "text/file_io.h"
#include "text/line_ends.h"
#include "text/rtf_reader.h"
#include "text/stand_ins.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Formats kept on the view's text: a line's own line end where it is not the
// file's most common one; the character or the bytes a stand-in shows.
constexpr int LineEndProperty = QTextFormat::UserProperty + 1;
constexpr int StandsForProperty = QTextFormat::UserProperty + 2;
constexpr int RawBytesProperty = QTextFormat::UserProperty + 3;

const QColor StandInColour(0x60, 0x60, 0xC0);

// More lines end with CR LF than with LF alone, judged by the text's
// beginning: it decides only the line end of lines the user adds.
bool MostLineEndsAreCrLf(QByteArrayView bytes, LineUnit unit)
{
    bytes = bytes.first(std::min(bytes.size(), RichTextBox::LoadPiece));
    const std::int64_t lines =
        CountLineEnds(bytes.data(), static_cast<std::size_t>(bytes.size()), 0, unit);
    const QByteArrayView crlf = unit == LineUnit::Byte      ? QByteArrayView("\r\n")
                                : unit == LineUnit::Utf16LE ? QByteArrayView("\r\0\n\0", 4)
                                                            : QByteArrayView("\0\r\0\n", 4);
    const qsizetype withCr = bytes.count(crlf);
    return withCr > lines - withCr;
}

} // namespace

RichTextBox::RichTextBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    m_nextPiece = new QTimer(this);
    m_nextPiece->setSingleShot(true);
    m_nextPiece->setInterval(0);
    connect(m_nextPiece, &QTimer::timeout, this, &RichTextBox::LoadNextPiece);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (m_standIns)
            PlainStyleForTyping();
    });
    // The range follows the layout of text added, later than the text: a
    // view left at its end is moved to the new end then.
    // Scrolled by the user (wheel, bar, keys, a hit shown), the view stays at
    // the end when that is where it went. Its units are lines; the end on
    // view may leave the last, empty one below.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_scrollingToEnd)
            m_stayAtEnd = value >= verticalScrollBar()->maximum() - 1;
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_stayAtEnd)
            ScrollToEnd(maximum);
    });
    // Marks are drawn for the lines on view: again when others come on view.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RichTextBox::DrawHighlightsSoon);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &RichTextBox::DrawHighlightsSoon);
}

void RichTextBox::setAutoVerbMenu(bool on)
{
    setContextMenuPolicy(on ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

Result<void> RichTextBox::LoadFile(const QString &path, int type, const LoadHints &hints)
{
    Result<QByteArray> read = ReadWholeFile(path);
    if (!read.ok())
        return read.error();
    LoadBytes(read.value(), type, hints);
    return {};
}

namespace {

// The piece of `source` from `from`: `size` bytes and on to the next line
// end, which no character of the supported encodings holds inside it, so no
// character is ever cut between pieces. A line that goes on much further is
// cut inside, where no character is cut either (CutInsideLine): read whole,
// a line of many megabytes would hold the window up for seconds.
Result<QByteArray> ReadPiece(const ByteSource &source, std::int64_t from,
                             const QByteArray &encoding, qsizetype size)
{
    const LineUnit unit = LineUnitOf(encoding);
    std::int64_t end = std::min<std::int64_t>(source.size, from + size);
    QByteArray piece(static_cast<qsizetype>(end - from), Qt::Uninitialized);
    if (const Result<void> read = source.read(from, piece.data(), piece.size()); !read)
        return read.error();
    // Many short lines end it sooner: each line is a paragraph to lay out.
    qsizetype at = 0;
    for (int line = 0; line < RichTextBox::PieceLines; ++line) {
        const std::int64_t past =
            PastLineEnd(piece.constData() + at, piece.size() - at, from + at, unit);
        if (past < 0)
            break;
        at += static_cast<qsizetype>(past);
        if (line + 1 == RichTextBox::PieceLines && at < piece.size())
            return piece.first(at);
    }
    while (end < source.size) {
        const std::int64_t more = std::min<std::int64_t>(source.size - end, 1 << 16);
        const qsizetype scanned = piece.size();
        piece.resize(scanned + static_cast<qsizetype>(more));
        if (const Result<void> read = source.read(end, piece.data() + scanned, more); !read)
            return read.error();
        const std::int64_t past = PastLineEnd(piece.constData() + scanned, more, end, unit);
        if (past >= 0) {
            piece.truncate(scanned + static_cast<qsizetype>(past));
            break;
        }
        end += more;
        if (piece.size() >= size + RichTextBox::LongLineSlack) {
            // Looked for near the end: a place is never far (an even
            // offset from the piece's start keeps UTF-16 units whole).
            const qsizetype near = (piece.size() - 4096) & ~qsizetype{1};
            const qsizetype cut = CutInsideLine(QByteArrayView(piece).sliced(near), encoding);
            if (cut > 0) {
                piece.truncate(near + cut);
                break;
            }
            // None: the encoding carries a state along the line, read on to its end.
        }
    }
    return piece;
}

} // namespace

void RichTextBox::LoadBytes(QByteArray bytes, int type, const LoadHints &hints)
{
    if (type == RichText && LooksLikeRtf(bytes)) {
        m_next = -1; // a load still coming in is replaced
        setReadOnly(false);
        ShowRtf(ParseRtf(bytes));
        return;
    }
    LoadHints decided = hints;
    if (decided.encoding.isEmpty())
        decided.encoding =
            DetectEncoding(QByteArrayView(bytes).first(std::min(bytes.size(), EncodingSampleSize)));
    ByteSource source = ByteSource::Of(std::move(bytes));
    // Bytes in memory are always there to read.
    const QByteArray first = ReadPiece(source, 0, decided.encoding, LoadPiece).value();
    Begin(std::move(source), decided, first);
}

Result<void> RichTextBox::LoadSource(ByteSource source, const LoadHints &hints)
{
    QByteArray encoding = hints.encoding;
    if (encoding.isEmpty()) {
        QByteArray sample(
            static_cast<qsizetype>(std::min<std::int64_t>(source.size, EncodingSampleSize)),
            Qt::Uninitialized);
        if (const Result<void> read = source.read(0, sample.data(), sample.size()); !read)
            return read.error();
        encoding = DetectEncoding(sample);
    }
    const Result<QByteArray> first =
        ReadPiece(source, 0, encoding, m_smallPieces ? GrowthPiece : LoadPiece);
    if (!first.ok())
        return first.error();
    LoadHints decided = hints;
    decided.encoding = encoding;
    Begin(std::move(source), decided, first.value());
    return {};
}

void RichTextBox::Begin(ByteSource source, const LoadHints &hints, const QByteArray &first)
{
    m_next = -1; // a load still coming in is replaced
    m_stayAtEnd = false;
    SetHighlights({});
    m_growing = m_smallPieces;
    setReadOnly(false);
    const QByteArray bom = ByteOrderMark(hints.encoding);
    m_bom = hints.leadIn.isEmpty() && !bom.isEmpty() && first.startsWith(bom);
    m_encoding = hints.encoding;
    m_lineEnd = MostLineEndsAreCrLf(first, LineUnitOf(m_encoding)) ? CrLf : Lf;
    m_standIns = false;
    m_source = std::move(source);
    m_loadedPlain = true;
    m_leadIn = hints.leadIn;
    m_firstLeadIn = hints.leadIn;
    m_saved.clear();
    m_savedCovers = -1;
    m_softBreaks = false;
    m_firstLine = 1; // until told which line of its file it starts at
    m_midLine = false;
    m_column = 0;
    m_breakDue = false;
    m_pieceSize = LoadPiece;
    // Pieces coming in are no edits to undo.
    document()->setUndoRedoEnabled(false);
    clear();
    m_next = 0;
    ShowPiece(first);
}

void RichTextBox::FinishLoading()
{
    while (m_next >= 0)
        LoadNextPiece();
}

void RichTextBox::KeepBytes()
{
    if (!m_loadedPlain || m_source.inMemory)
        return;
    QByteArray bytes(static_cast<qsizetype>(m_source.size), Qt::Uninitialized);
    // When they cannot be read, the load and the save say so as they would have.
    if (m_source.read(0, bytes.data(), bytes.size()))
        m_source = ByteSource::Of(std::move(bytes));
}

void RichTextBox::LoadNextPiece()
{
    if (m_next < 0)
        return;
    QElapsedTimer spent;
    spent.start();
    const Result<QByteArray> piece =
        ReadPiece(m_source, m_next, m_encoding, m_growing ? GrowthPiece : m_pieceSize);
    if (!piece.ok()) {
        // What came in stays on view, read-only: it is not the whole text.
        m_next = -1;
        document()->setUndoRedoEnabled(true);
        emit loadFailed(piece.error());
        emit loadFinished();
        return;
    }
    ShowPiece(piece.value());
    // The next piece as big as the view takes about PieceTime to show: the
    // window handles input between pieces, and short lines cost far more a
    // byte than long ones.
    const double took = static_cast<double>(std::max<qint64>(spent.nsecsElapsed(), 1000)) / 1e6;
    const double fits = static_cast<double>(piece.value().size()) * PieceTimeMs / took;
    m_pieceSize = static_cast<qsizetype>(
        std::clamp(fits, static_cast<double>(SmallestPiece), static_cast<double>(LoadPiece)));
}

void RichTextBox::ShowPiece(const QByteArray &piece)
{
    const std::int64_t start = m_next;
    const std::int64_t end = start + piece.size();
    const bool first = start == 0;
    const LineUnit unit = LineUnitOf(m_encoding);
    m_next = end < m_source.size ? end : -1;
    // The last piece, or one cut inside a long line, ends in a line that no
    // line end ends yet. Where that line begins is kept: a text that grows
    // shows it again with what follows it (Grow).
    const bool endsInLine = m_next < 0 || !EndsWithLineEnd(piece.constData(), piece.size(), unit);
    qsizetype head = piece.size();
    bool lineBegins = false; // here, at `head`
    if (endsInLine) {
        const std::int64_t past = PastLastLineEnd(piece.constData(), piece.size(), unit);
        // Without a line end, a piece after one cut inside a line goes on with that line.
        lineBegins = past >= 0 || !m_midLine;
        if (lineBegins)
            head = past < 0 ? 0 : static_cast<qsizetype>(past);
    }
    if (head > 0)
        ShowBytes(QByteArrayView(piece).first(head));
    if (lineBegins) {
        m_tailStart = start + head;
        m_tailPosition = document()->characterCount() - 1;
        m_tailLeadIn = m_leadIn;
        if (head < piece.size())
            ShowBytes(QByteArrayView(piece).sliced(head));
    }
    m_midLine = m_next >= 0 && endsInLine;
    if (first)
        moveCursor(QTextCursor::Start);
    if (m_standIns)
        PlainStyleForTyping(); // the cursor may sit on a stand-in without having moved

    document()->setModified(false);
    // Nobody edits a text that is still coming in.
    setReadOnly(m_next >= 0);
    if (m_next >= 0) {
        // A timer, not an event posted: a timer of the window's due meanwhile
        // runs before the next piece, an event posted would not.
        m_nextPiece->start();
    } else {
        document()->setUndoRedoEnabled(true);
        emit loadFinished();
    }
}

void RichTextBox::ShowBytes(QByteArrayView bytes)
{
    // With the bytes before it: a U+FEFF that starts a later piece is text,
    // not a byte-order mark.
    const DecodedText decoded = Decode(bytes, m_encoding, m_leadIn);
    // A piece ends just past a line end, which is all a later piece needs before it.
    m_leadIn = bytes.last(std::min<qsizetype>(bytes.size(), 16)).toByteArray();
    AppendPiece(decoded);
}

std::int64_t RichTextBox::grownFrom() const
{
    return m_savedCovers < 0 ? m_source.size : m_savedCovers + m_source.size - m_saved.size();
}

bool RichTextBox::Grow(ByteSource source)
{
    if (m_savedCovers < 0)
        return GrowTo(std::move(source));
    if (source.size < grownFrom())
        return false;
    // The bytes saved, then what the text gained past what they stand for.
    const std::int64_t covers = m_savedCovers;
    ByteSource joined{m_saved.size() + source.size - covers,
                      [saved = m_saved, grown = std::move(source.read),
                       covers](std::int64_t offset, char *to, std::int64_t size) -> Result<void> {
                          const std::int64_t own = saved.size();
                          if (offset < own) {
                              const std::int64_t part = std::min(size, own - offset);
                              std::memcpy(to, saved.constData() + offset,
                                          static_cast<std::size_t>(part));
                              offset += part;
                              to += part;
                              size -= part;
                          }
                          if (size == 0)
                              return {};
                          return grown(offset - own + covers, to, size);
                      },
                      false};
    return GrowTo(std::move(joined));
}

bool RichTextBox::GrowTo(ByteSource source)
{
    // Edits not saved are the user's: they are neither overwritten nor
    // marked unmodified. Undone, or saved (TakeAsLoaded), the text on view
    // is the one whose places are kept, and it grows again.
    if (!m_loadedPlain || document()->isModified() || source.size < m_source.size)
        return false;
    const bool more = source.size > m_source.size;
    m_source = std::move(source);
    if (!more || m_next >= 0)
        return true; // the pieces still to come read on to the new end
    QScrollBar *bar = verticalScrollBar();
    const int scrolled = bar->value();
    // At its end, or left there while the layout of what came last catches up.
    const bool atEnd = m_stayAtEnd || endOnView();
    m_scrollingToEnd = true; // the cut line taken away and shown again is no scroll of the user's
    const int anchor = textCursor().anchor();
    const int position = textCursor().position();
    // The last line, perhaps cut in the middle of a character or of a CR LF,
    // goes, and comes again with what follows it.
    document()->setUndoRedoEnabled(false);
    QTextCursor tail(document());
    tail.setPosition(m_tailPosition);
    tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    tail.removeSelectedText();
    // What is left is the first paragraph of the line, which may have taken
    // the marks of the last one: a line's start continues nothing.
    document()->lastBlock().setUserState(-1);
    m_next = m_tailStart;
    m_leadIn = m_tailLeadIn;
    m_midLine = false;
    m_column = 0;
    m_breakDue = false;
    m_stayAtEnd = atEnd;
    m_growing = true;
    LoadNextPiece();
    m_scrollingToEnd = false;
    // The user's place and selection stay; at the end, the view stays there.
    const int last = document()->characterCount() - 1;
    QTextCursor kept(document());
    kept.setPosition(std::min(anchor, last));
    kept.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
    setTextCursor(kept);
    if (atEnd) {
        ScrollToEnd(bar->maximum());
    } else {
        bar->setValue(scrolled);
        m_stayAtEnd = false;
    }
    return true;
}

void RichTextBox::ScrollToEnd(int maximum)
{
    // Ours, not the user's: the view stays at the end.
    m_scrollingToEnd = true;
    verticalScrollBar()->setValue(maximum);
    m_scrollingToEnd = false;
    m_stayAtEnd = true;
}

bool RichTextBox::endOnView() const
{
    const QTextBlock last = document()->lastBlock();
    return blockBoundingGeometry(last).translated(contentOffset()).top() < viewport()->height();
}

void RichTextBox::ShowEnd()
{
    ScrollToEnd(verticalScrollBar()->maximum());
}

bool RichTextBox::AppendBytes(const QByteArray &more)
{
    if (!m_loadedPlain || !m_source.inMemory)
        return false;
    QByteArray bytes(static_cast<qsizetype>(m_source.size), Qt::Uninitialized);
    if (!m_source.read(0, bytes.data(), bytes.size()))
        return false;
    bytes += more;
    return GrowTo(ByteSource::Of(std::move(bytes)));
}

void RichTextBox::ShowRtf(const RtfDocument &rtf)
{
    clear();
    m_softBreaks = false;
    m_firstLine = 1;
    QTextCursor cursor(document());
    for (const RtfRun &run : rtf.runs) {
        QTextCharFormat format;
        format.setFontWeight(run.format.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(run.format.italic);
        format.setFontUnderline(run.format.underline);
        if (run.format.halfPoints > 0)
            format.setFontPointSize(run.format.halfPoints / 2.0);
        if (run.format.hasColor)
            format.setForeground(QColor::fromRgb(run.format.rgb));
        cursor.insertText(run.text, format);
    }
    // Saved as plain text, it is written in the document's code page with
    // CR LF line ends, as RTF writers write them.
    m_encoding = rtf.codePage;
    m_lineEnd = CrLf;
    m_standIns = false;
    m_bom = false;
    m_source = ByteSource();
    m_loadedPlain = false;
    m_saved.clear();
    m_savedCovers = -1;
    document()->setUndoRedoEnabled(true); // a plain text coming in had it off
    moveCursor(QTextCursor::Start);
    document()->setModified(false);
}

void RichTextBox::AppendPiece(const DecodedText &decoded)
{
    // Laying out one very long line takes the view seconds, and it lays out a
    // whole paragraph at once. So a long line is shown as several paragraphs,
    // each after the first marked as the line's continuation; the marks are
    // dropped again wherever the text leaves the view.
    const QString &text = decoded.text;
    const qsizetype size = text.size();
    QString shown;
    shown.reserve(size + size / DisplayLineLimit + 1);
    std::vector<int> continuations;            // paragraph numbers within this piece
    std::vector<std::pair<int, LineEnd>> ends; // paragraphs not ended by the usual line end
    struct Mark {
        qsizetype at;  // in `shown`
        char16_t code; // what it stands for
        int raw;       // bytes of decoded.raw, or -1
    };
    std::vector<Mark> marks;
    int block = 0;
    // A piece after one cut inside a line goes on with that line's paragraph.
    qsizetype column = m_column;
    qsizetype run = 0; // the start of the text not yet copied into `shown`
    std::size_t nextRaw = 0;
    const auto copy = [&](qsizetype to) {
        shown += QStringView(text).sliced(run, to - run);
        run = to;
    };
    const auto lineEndAt = [&](qsizetype i) {
        return text[i] == u'\n' || (text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n');
    };
    if (m_breakDue && size > 0 && !lineEndAt(0)) {
        shown += QLatin1Char('\n');
        continuations.push_back(++block);
        column = 0;
    }
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (lineEndAt(i)) {
            copy(i);
            const LineEnd end = c == u'\r' ? CrLf : Lf;
            i += end == CrLf;
            if (end != m_lineEnd)
                ends.emplace_back(block, end);
            shown += QLatin1Char('\n');
            ++block;
            column = 0;
            run = i + 1;
            continue;
        }
        int raw = -1;
        if (c.unicode() == 0xFFFD && nextRaw < decoded.raw.size() && decoded.raw[nextRaw].at == i)
            raw = static_cast<int>(nextRaw++);
        const QChar standIn = raw >= 0 ? c : StandInFor(c);
        if (!standIn.isNull()) {
            copy(i);
            marks.push_back(Mark{shown.size(), c.unicode(), raw});
            shown += standIn;
            run = i + 1;
        }
        // Never between the halves of a character, nor just before a line end.
        if (++column >= DisplayLineLimit && i + 1 < size && !c.isHighSurrogate() &&
            !lineEndAt(i + 1)) {
            copy(i + 1);
            shown += QLatin1Char('\n');
            continuations.push_back(++block);
            column = 0;
        }
    }
    copy(size);
    // Its last paragraph full, the line goes on in the next piece in a new one.
    m_breakDue = column >= DisplayLineLimit && size > 0 && !text[size - 1].isHighSurrogate();
    m_column = column;

    // A piece after the first continues the last paragraph, which ended with
    // the line end that ended the piece before.
    QTextDocument *doc = document();
    const bool empty = doc->isEmpty() && doc->blockCount() == 1;
    const int offset = empty ? 0 : doc->blockCount() - 1;
    const int at = empty ? 0 : doc->characterCount() - 1;
    if (empty)
        setPlainText(shown);
    // One change for the layout to follow, however many marks are set.
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (!empty) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(shown);
    }
    for (const int number : continuations)
        doc->findBlockByNumber(offset + number).setUserState(Continuation);
    m_softBreaks = m_softBreaks || !continuations.empty();
    for (const auto &[number, end] : ends) {
        const QTextBlock paragraph = doc->findBlockByNumber(offset + number);
        QTextBlockFormat format = paragraph.blockFormat();
        format.setProperty(LineEndProperty, static_cast<int>(end));
        cursor.setPosition(paragraph.position());
        cursor.setBlockFormat(format);
    }
    for (const Mark &mark : marks) {
        QTextCharFormat format;
        format.setForeground(StandInColour);
        if (mark.raw >= 0)
            format.setProperty(RawBytesProperty,
                               decoded.raw[static_cast<std::size_t>(mark.raw)].bytes);
        else
            format.setProperty(StandsForProperty, static_cast<int>(mark.code));
        cursor.setPosition(at + static_cast<int>(mark.at));
        cursor.setPosition(at + static_cast<int>(mark.at) + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
    cursor.endEditBlock();
    m_standIns = m_standIns || !marks.empty();
}

QString RichTextBox::BlockText(const QTextBlock &block, std::vector<RawBytes> *raw) const
{
    if (!m_standIns)
        return block.text();
    QString text;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        const QString part = fragment.text();
        if (format.hasProperty(StandsForProperty)) {
            const QChar code(static_cast<char16_t>(format.intProperty(StandsForProperty)));
            for (const QChar c : part)
                text += c == StandInFor(code) ? code : c;
        } else if (format.hasProperty(RawBytesProperty)) {
            const QByteArray bytes = format.property(RawBytesProperty).toByteArray();
            for (const QChar c : part) {
                if (raw && c.unicode() == 0xFFFD)
                    raw->push_back(RawBytes{text.size(), bytes});
                text += c;
            }
        } else {
            text += part;
        }
    }
    return text;
}

RichTextBox::LineEnd RichTextBox::LineEndOf(const QTextBlock &block) const
{
    const QVariant end = block.blockFormat().property(LineEndProperty);
    return end.isValid() ? static_cast<LineEnd>(end.toInt()) : m_lineEnd;
}

namespace {

// The view's last (or first) line is on view, down to its end (up to its start).
bool AtEdge(const QScrollBar *bar, bool end)
{
    return end ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum();
}

} // namespace

void RichTextBox::keyPressEvent(QKeyEvent *event)
{
    // Page Down or the down arrow with the end of the text on view and the
    // cursor on its last line (Page Up, up: the start, the first line): on past it.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool down = event->key() == Qt::Key_PageDown || event->key() == Qt::Key_Down;
    const bool up = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_Up;
    if (plain && (down || up) && !loading() && AtEdge(verticalScrollBar(), down)) {
        const QTextBlock line = textCursor().block();
        if (down ? !line.next().isValid() : !line.previous().isValid()) {
            event->accept();
            if (down)
                emit pastEnd();
            else
                emit pastStart();
            return;
        }
    }
    const int blocks = document()->blockCount();
    QPlainTextEdit::keyPressEvent(event);
    if (document()->blockCount() <= blocks ||
        (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return;
    // The line broken keeps its own line end after its second half; the new
    // one between the halves is the file's most common.
    const QTextBlock second = textCursor().block();
    const QTextBlock first = second.previous();
    if (first.isValid() && first.blockFormat().hasProperty(LineEndProperty)) {
        QTextBlockFormat format = first.blockFormat();
        format.clearProperty(LineEndProperty);
        QTextCursor cursor(first);
        cursor.joinPreviousEditBlock();
        cursor.setBlockFormat(format);
        cursor.endEditBlock();
    }
}

void RichTextBox::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        ZoomByWheel(event);
        return;
    }
    // A turn that cannot scroll any more, away from a whole text: on past it.
    const int turn = event->angleDelta().y();
    if (turn != 0 && !loading() && AtEdge(verticalScrollBar(), turn < 0)) {
        event->accept();
        if (turn < 0)
            emit pastEnd();
        else
            emit pastStart();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
}

void RichTextBox::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (m_extendMenu)
        m_extendMenu(menu.get());
    menu->exec(event->globalPos());
}

std::pair<qint64, qint64> RichTextBox::LinesOnView() const
{
    const qint64 top = PlaceOf(cursorForPosition(QPoint(0, 0)).position()).line;
    const qint64 bottom =
        PlaceOf(cursorForPosition(QPoint(viewport()->width(), viewport()->height() - 1)).position())
            .line;
    return {top, std::max(top, bottom)};
}

void RichTextBox::PlainStyleForTyping()
{
    // What is typed beside a stand-in is text of its own, not another stand-in.
    const QTextCharFormat format = textCursor().charFormat();
    if (format.hasProperty(StandsForProperty) || format.hasProperty(RawBytesProperty))
        setCurrentCharFormat(QTextCharFormat());
}

QString RichTextBox::Text() const
{
    // Not toPlainText(): it would turn no-break spaces into spaces.
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin() && block.userState() != Continuation)
            text += QLatin1Char('\n');
        text += BlockText(block);
    }
    return text;
}

int RichTextBox::PositionOf(Place place) const
{
    const QTextDocument *doc = document();
    QTextBlock block;
    if (!m_softBreaks) {
        block = doc->findBlockByNumber(
            static_cast<int>(std::min<qint64>(place.line, doc->blockCount() - 1)));
    } else {
        qint64 line = 0;
        for (block = doc->begin(); block.next().isValid(); block = block.next()) {
            if (line == place.line)
                break;
            if (block.next().userState() != Continuation)
                ++line;
        }
    }
    if (place.line < 0 || !block.isValid())
        return 0;
    // Along the line's pieces, each shown as a paragraph of its own.
    qint64 column = std::max<qint64>(0, place.column);
    while (column > block.length() - 1 && block.next().isValid() &&
           block.next().userState() == Continuation) {
        column -= block.length() - 1;
        block = block.next();
    }
    return block.position() + static_cast<int>(std::min<qint64>(column, block.length() - 1));
}

RichTextBox::Place RichTextBox::PlaceOf(int position) const
{
    QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        block = document()->lastBlock();
    qint64 column = position - block.position();
    QTextBlock first = block;
    while (first.userState() == Continuation && first.previous().isValid()) {
        first = first.previous();
        column += first.length() - 1;
    }
    qint64 line = first.blockNumber();
    if (m_softBreaks) {
        line = 0;
        for (QTextBlock b = document()->begin(); b.isValid() && b != first; b = b.next())
            if (b.next().userState() != Continuation)
                ++line;
    }
    return Place{line, column};
}

void RichTextBox::SelectAt(Place place, qint64 length)
{
    QTextCursor cursor(document());
    cursor.setPosition(PositionOf(place));
    cursor.setPosition(PositionOf(Place{place.line, place.column + length}),
                       QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    centerCursor();
}

qint64 RichTextBox::lineCount() const
{
    if (!m_softBreaks)
        return document()->blockCount();
    qint64 lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += b.userState() != Continuation;
    return lines;
}

QMimeData *RichTextBox::createMimeDataFromSelection() const
{
    if (!m_softBreaks)
        return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        if (block.position() > start && block.userState() != Continuation)
            text += QLatin1Char('\n');
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        text += block.text().mid(from, to - from);
    }
    auto *mime = new QMimeData;
    mime->setText(text);
    return mime;
}

Result<QByteArray> RichTextBox::PlainBytes() const
{
    if (m_loadedPlain && !document()->isModified()) {
        QByteArray loaded(static_cast<qsizetype>(m_source.size), Qt::Uninitialized);
        if (const Result<void> read = m_source.read(0, loaded.data(), loaded.size()); !read)
            return read.error();
        return loaded;
    }
    // Each line as its text, with its own line end; the bytes the encoding
    // could not read, put back as they were.
    TextEncoder encoder(m_encoding);
    QByteArray bytes = m_bom ? ByteOrderMark(m_encoding) : QByteArray();
    bytes.reserve(static_cast<qsizetype>(m_source.size) + 64);
    QString pending;
    std::vector<RawBytes> pendingRaw; // at their indexes in `pending`
    qint64 line = 1;                  // of the first character in `pending`
    QString lostText;                 // the first character lost, and its line
    qint64 lostLine = 0;
    const auto flush = [&] {
        const qsizetype lost = encoder.Append(pending, pendingRaw, bytes);
        if (lost >= 0 && lostText.isEmpty()) {
            const qsizetype length = pending[lost].isHighSurrogate() ? 2 : 1;
            lostText = pending.mid(lost, length);
            lostLine = line + QStringView(pending).first(lost).count(QLatin1Char('\n'));
        }
        line += pending.count(QLatin1Char('\n'));
        pending.clear();
        pendingRaw.clear();
    };
    std::vector<RawBytes> raw;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        raw.clear();
        const QString text = BlockText(block, &raw);
        for (RawBytes &piece : raw) {
            piece.at += pending.size();
            pendingRaw.push_back(std::move(piece));
        }
        pending += text;
        const QTextBlock next = block.next();
        if (next.isValid() && next.userState() != Continuation)
            pending += LineEndOf(block) == CrLf ? QLatin1String("\r\n") : QLatin1String("\n");
        if (pending.size() >= (1 << 16))
            flush();
    }
    flush();
    if (!lostText.isEmpty()) {
        // Never a save that quietly turns characters into question marks.
        const char32_t code = lostText.toUcs4().value(0);
        return Error{0,
                     QStringLiteral("第 %1 行的字符“%2”(U+%3)无法用这个文件的编码 %4 "
                                    "保存;为了不丢失文字,文件没有保存。")
                         .arg(lostLine)
                         .arg(lostText)
                         .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
                         .arg(QString::fromLatin1(m_encoding)),
                     ErrorKind::CharacterLost};
    }
    return bytes;
}

Result<void> RichTextBox::SaveFile(const QString &path, int /*type: plain text is all it writes*/)
{
    const Result<QByteArray> bytes = PlainBytes();
    if (!bytes.ok())
        return bytes.error();
    if (const Result<void> written = ReplaceFile(path, bytes.value()); !written)
        return written;
    Saved(bytes.value());
    return {};
}

Result<QByteArray> RichTextBox::ContentBytes()
{
    FinishLoading();
    return PlainBytes();
}

void RichTextBox::Saved(const QByteArray &bytes)
{
    if (document()->isModified()) {
        if (m_loadedPlain && m_next < 0)
            TakeAsLoaded(bytes);
        document()->setModified(false);
    }
}

void RichTextBox::TakeAsLoaded(QByteArray bytes)
{
    // Saved again unedited, the text is these bytes, not the ones first
    // loaded; grown, what the text gains comes after them.
    m_savedCovers = grownFrom();
    m_saved = std::move(bytes);
    m_source = ByteSource::Of(m_saved);
    // The last line, as Grow shows it again: from its first paragraph in the
    // view, from past the last line end in the bytes.
    const std::int64_t past =
        PastLastLineEnd(m_saved.constData(), m_saved.size(), LineUnitOf(m_encoding));
    m_tailStart = std::max<std::int64_t>(0, past);
    m_tailLeadIn = m_tailStart == 0
                       ? m_firstLeadIn
                       : m_saved.first(m_tailStart).last(std::min<qsizetype>(m_tailStart, 16));
    QTextBlock line = document()->lastBlock();
    while (line.userState() == Continuation && line.previous().isValid())
        line = line.previous();
    m_tailPosition = line.position();
}

} // namespace tolvane
