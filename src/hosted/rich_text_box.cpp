#include "hosted/rich_text_box.h"

#include "hosted/file_io.h"
#include "hosted/rtf_reader.h"
#include "hosted/text_codec.h"
#include "hosted/text_encoding.h"

#include <QTextCursor>
#include <QTextDocument>

RichTextBox::RichTextBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
}

void RichTextBox::setAutoVerbMenu(bool on)
{
    setContextMenuPolicy(on ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

Status RichTextBox::LoadFile(const QString &path, int type, const LoadHints &hints)
{
    Result<QByteArray> read = ReadWholeFile(path);
    if (!read.ok())
        return read.error();
    QByteArray bytes = read.value();

    if (type == RichText && LooksLikeRtf(bytes)) {
        ShowRtf(ParseRtf(bytes));
        return std::nullopt;
    }

    const QByteArray encoding = hints.encoding.isEmpty()
                                    ? DetectEncoding(QByteArrayView(bytes).first(
                                          std::min(bytes.size(), EncodingSampleSize)))
                                    : hints.encoding;
    QString text = DecodeText(bytes, encoding, hints.leadIn);
    m_crlf = text.contains(QLatin1String("\r\n"));
    if (m_crlf)
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_bom = !ByteOrderMark(encoding).isEmpty() && bytes.startsWith(ByteOrderMark(encoding));
    m_encoding = encoding;

    setPlainText(text);
    m_loaded = std::move(bytes);
    m_loadedPlain = true;
    document()->setModified(false);
    return std::nullopt;
}

void RichTextBox::ShowRtf(const RtfDocument &rtf)
{
    clear();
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
    // the line ends of the platform RTF comes from.
    m_encoding = rtf.codePage;
    m_crlf = true;
    m_bom = false;
    m_loaded.clear();
    m_loadedPlain = false;
    moveCursor(QTextCursor::Start);
    document()->setModified(false);
}

QByteArray RichTextBox::PlainBytes() const
{
    if (m_loadedPlain && !document()->isModified())
        return m_loaded;
    // toPlainText() would turn no-break spaces into spaces; the raw text keeps them.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (m_crlf)
        text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    QByteArray bytes = m_bom ? ByteOrderMark(m_encoding) : QByteArray();
    bytes += EncodeText(text, m_encoding);
    return bytes;
}

Status RichTextBox::SaveFile(const QString &path, int type) const
{
    (void)type; // only plain text is ever saved
    return ReplaceFile(path, PlainBytes());
}
