#include "hosted/rich_text_box.h"

#include "hosted/file_io.h"
#include "hosted/text_codec.h"
#include "hosted/text_encoding.h"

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
    (void)type; // rich text is shown as plain text for now

    setPlainText(text);
    m_loaded = std::move(bytes);
    m_loadedPlain = true;
    document()->setModified(false);
    return std::nullopt;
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
