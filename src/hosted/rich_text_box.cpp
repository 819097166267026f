// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosted/rich_text_box.h"

#include "hosted/file_io.h"
#include "hosted/rtf_reader.h"
#include "hosted/text_codec.h"
#include "hosted/text_encoding.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace tolvane {

RichTextBox::RichTextBox(QWidget *parent) : QPlainTextEdit(parent)
{
    // Off until setAutoVerbMenu(true) turns Qt's default edit menu on.
    setContextMenuPolicy(Qt::NoContextMenu);
}

void RichTextBox::setAutoVerbMenu(bool on)
{
    setContextMenuPolicy(on ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

Result<void> RichTextBox::LoadFile(const QString &path, int type, const LoadHints &hints)
{
    Result<QByteArray> read = ReadWholeFile(path);
    // A read failure is returned before LoadBytes runs, so the text already shown stays as it was.
    if (!read.ok())
        return read.error();
    LoadBytes(read.value(), type, hints);
    return {};
}

void RichTextBox::LoadBytes(QByteArray bytes, int type, const LoadHints &hints)
{
    m_next = -1; // a load still coming in is replaced
    // A load cut short leaves the box read-only, so each load starts editable again; an RTF load
    // stays editable.
    setReadOnly(false);
    // Only RichText loads whose bytes look like RTF are parsed; anything else, RTF type included,
    // is shown as plain text.
    if (type == RichText && LooksLikeRtf(bytes)) {
        ShowRtf(ParseRtf(bytes));
        return;
    }

    // A given encoding wins; otherwise it is guessed from at most EncodingSampleSize bytes at the
    // start.
    const QByteArray encoding = hints.encoding.isEmpty()
                                    ? DetectEncoding(QByteArrayView(bytes).first(
                                          std::min(bytes.size(), EncodingSampleSize)))
                                    : hints.encoding;
    // Remembered so that a save writes the mark back only when the file had one.
    m_bom = !ByteOrderMark(encoding).isEmpty() && bytes.startsWith(ByteOrderMark(encoding));
    m_encoding = encoding;
    m_crlf = false;
    // The original bytes are kept so PlainBytes can hand them back unchanged while the text is
    // unmodified.
    m_loaded = std::move(bytes);
    m_loadedPlain = true;
    m_leadIn = hints.leadIn;
    m_softBreaks = false;
    clear();
    // From offset 0, LoadNextPiece shows the first piece at once and queues the rest.
    m_next = 0;
    LoadNextPiece();
}

void RichTextBox::LoadNextPiece()
{
    if (m_next < 0)
        return;
    // A piece ends at a line end, which no character of the supported
    // encodings holds inside it, so no character is ever cut between pieces.
    const bool utf16 = m_encoding.startsWith("UTF-16");
    // A piece takes LoadPiece bytes, then runs on to just past the next line end, so a \r\n pair
    // is never split and each line sits in one piece.
    qsizetype end = std::min(m_loaded.size(), m_next + LoadPiece);
    if (end < m_loaded.size()) {
        qsizetype newline = m_loaded.indexOf('\n', end);
        if (utf16) // the line end is a whole aligned unit: 0A 00 or 00 0A
            while (newline >= 0 && newline % 2 != (m_encoding == "UTF-16LE" ? 0 : 1))
                newline = m_loaded.indexOf('\n', newline + 1);
        // In UTF-16LE the 0A byte is followed by its 00, so the piece ends two bytes on; in
        // UTF-16BE the 0A is the unit's last byte. With no later line end the piece runs to the
        // end of the bytes.
        end = newline < 0 ? m_loaded.size() : newline + (utf16 && m_encoding == "UTF-16LE" ? 2 : 1);
    }
    const QByteArray piece = m_loaded.mid(m_next, end - m_next);
    // Only the first piece gets the caller's lead-in; later pieces begin right after a line end,
    // where no character is cut.
    QString text = DecodeText(piece, m_encoding, m_next == 0 ? m_leadIn : QByteArray());
    // Any CRLF seen sets m_crlf for the whole text, which then holds only \n; PlainBytes turns
    // every \n back into \r\n.
    if (text.contains(QLatin1String("\r\n"))) {
        m_crlf = true;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
    const bool first = m_next == 0;
    // -1 marks the last piece, which also makes a queued call return at once.
    m_next = end < m_loaded.size() ? end : -1;
    AppendPlain(text);
    if (first)
        moveCursor(QTextCursor::Start);
    // Appending marks the document modified, but a load is not an edit.
    document()->setModified(false);
    // Nobody edits a text that is still coming in.
    setReadOnly(m_next >= 0);
    // A zero timer lets the event loop run between pieces, so the view stays responsive while a
    // large file fills in. Empty bytes make one empty piece and finish at once.
    if (m_next >= 0)
        QTimer::singleShot(0, this, &RichTextBox::LoadNextPiece);
    else
        emit loadFinished();
}

void RichTextBox::ShowRtf(const RtfDocument &rtf)
{
    clear();
    m_softBreaks = false;
    QTextCursor cursor(document());
    for (const RtfRun &run : rtf.runs) {
        QTextCharFormat format;
        format.setFontWeight(run.format.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(run.format.italic);
        format.setFontUnderline(run.format.underline);
        // RTF sizes are in half-points: 24 gives a 12-point font; 0 keeps the default size.
        if (run.format.halfPoints > 0)
            format.setFontPointSize(run.format.halfPoints / 2.0);
        if (run.format.hasColor)
            format.setForeground(QColor::fromRgb(run.format.rgb));
        cursor.insertText(run.text, format);
    }
    // Saved as plain text, it is written in the document's code page with
    // the line ends of the platform RTF comes from.
    m_encoding = rtf.codePage;
    m_crlf = true;
    m_bom = false;
    // With no kept bytes, PlainBytes always encodes the shown text.
    m_loaded.clear();
    m_loadedPlain = false;
    moveCursor(QTextCursor::Start);
    document()->setModified(false);
}

void RichTextBox::AppendPlain(const QString &text)
{
    // Laying out one very long line takes the view seconds, and it lays out a
    // whole paragraph at once. So a long line is shown as several paragraphs,
    // each after the first marked as the line's continuation; the marks are
    // dropped again wherever the text leaves the view.
    const bool empty = document()->isEmpty() && document()->blockCount() == 1;
    QString shown;
    // Room for the text plus one added paragraph break per DisplayLineLimit characters.
    shown.reserve(text.size() + text.size() / DisplayLineLimit + 1);
    std::vector<int> continuations; // paragraph numbers within this piece
    int block = 0;
    // start may equal text.size(): text ending in \n yields a last empty line, which the next
    // piece then continues.
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        if (start > 0) {
            shown += QLatin1Char('\n');
            ++block;
        }
        for (qsizetype piece = start; piece < end || piece == start;) {
            qsizetype stop = std::min(end, piece + DisplayLineLimit);
            if (stop < end && text[stop - 1].isHighSurrogate())
                --stop; // never between the halves of a character
            if (piece > start) {
                shown += QLatin1Char('\n');
                continuations.push_back(++block);
            }
            shown += QStringView(text).sliced(piece, stop - piece);
            if (stop == piece)
                break;
            piece = stop;
        }
        start = end + 1;
    }
    // A piece after the first continues the last paragraph, which ended with
    // the line end that ended the piece before.
    const int offset = empty ? 0 : document()->blockCount() - 1;
    // setPlainText only on an empty document, else the text goes at the end. Offset example: 5
    // blocks whose last is the empty one after the previous piece's line end give offset 4, so
    // this piece's paragraph 2 becomes block 6.
    if (empty) {
        setPlainText(shown);
    } else {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(shown);
    }
    for (const int number : continuations)
        document()->findBlockByNumber(offset + number).setUserState(Continuation);
    // Once any line was split, the line lookups below switch from block numbers to walks that skip
    // Continuation blocks.
    m_softBreaks = m_softBreaks || !continuations.empty();
}

QString RichTextBox::Text() const
{
    // Not toPlainText(): it would turn no-break spaces into spaces.
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // A line end only before a block that starts a line, so a split line comes back in one
        // piece.
        if (block != document()->begin() && block.userState() != Continuation)
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

int RichTextBox::PositionOf(Place place) const
{
    const QTextDocument *doc = document();
    QTextBlock block;
    // Without split lines a line is a block; an out-of-range line goes to the last block.
    if (!m_softBreaks) {
        block = doc->findBlockByNumber(
            static_cast<int>(std::min<qint64>(place.line, doc->blockCount() - 1)));
    } else {
        qint64 line = 0;
        // Counts only blocks that start a line; stops at the last block if place.line is never
        // reached.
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
    // length() counts the paragraph separator, hence -1. Example: a first part of 1000 characters
    // and column 1500 move to the next Continuation block at column 500; a column past the line's
    // end lands on its end.
    while (column > block.length() - 1 && block.next().isValid() &&
           block.next().userState() == Continuation) {
        column -= block.length() - 1;
        block = block.next();
    }
    return block.position() + static_cast<int>(std::min<qint64>(column, block.length() - 1));
}

RichTextBox::Place RichTextBox::PlaceOf(int position) const
{
    // A position past the end maps to the last block.
    QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        block = document()->lastBlock();
    qint64 column = position - block.position();
    QTextBlock first = block;
    // Back to the paragraph that starts the line, adding each earlier part's length, so the column
    // counts from the line's start.
    while (first.userState() == Continuation && first.previous().isValid()) {
        first = first.previous();
        column += first.length() - 1;
    }
    qint64 line = first.blockNumber();
    // With split lines, the line number is the count of line-starting blocks before it.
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
    // The end is found on the same line, so a selection crosses Continuation blocks but stops at
    // the line's end.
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
    // Each block that is not a Continuation starts one line.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += b.userState() != Continuation;
    return lines;
}

QMimeData *RichTextBox::createMimeDataFromSelection() const
{
    if (!m_softBreaks)
        return QPlainTextEdit::createMimeDataFromSelection();
    // The copy joins selected paragraphs with \n only where a real line starts, so a split line is
    // copied as one line.
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        if (block.position() > start && block.userState() != Continuation)
            text += QLatin1Char('\n');
        // from and to clip the selection to this block, leaving out its separator.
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
    // An unedited plain-text load saves its original bytes exactly, line ends and bytes the
    // decoder replaced included.
    if (m_loadedPlain && !document()->isModified())
        return m_loaded;
    QString text = Text();
    if (m_crlf)
        text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    // The mark is written back only when the load found one.
    QByteArray bytes = m_bom ? ByteOrderMark(m_encoding) : QByteArray();
    qsizetype lost = -1;
    bytes += EncodeText(text, m_encoding, &lost);
    if (lost >= 0) {
        // Never a save that quietly turns characters into question marks.
        const char32_t code = QStringView(text).mid(lost).toUcs4().value(0);
        // lost is a UTF-16 index; the line is one plus the \n before it, and toUcs4 on the rest
        // yields the whole code point even for a surrogate pair.
        const qsizetype line = QStringView(text).left(lost).count(QLatin1Char('\n')) + 1;
        // The message names the line, the character, its code point in at least four hex digits,
        // and the encoding.
        return Error{0,
                     QStringLiteral("第 %1 行的字符“%2”(U+%3)无法用这个文件的编码 %4 "
                                    "保存;为了不丢失文字,文件没有保存。")
                         .arg(line)
                         .arg(QString::fromUcs4(&code, 1))
                         .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
                         .arg(QString::fromLatin1(m_encoding)),
                     ErrorKind::CharacterLost};
    }
    return bytes;
}

Result<void> RichTextBox::SaveFile(const QString &path, int type) const
{
    (void)type; // only plain text is ever saved
    // An encoding failure returns before ReplaceFile, so the file on disk is left untouched.
    const Result<QByteArray> bytes = PlainBytes();
    if (!bytes.ok())
        return bytes.error();
    return ReplaceFile(path, bytes.value());
}

} // namespace tolvane
