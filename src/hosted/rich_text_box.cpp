#include "hosted/rich_text_box.h"

#include "hosted/text_codec.h"
#include "hosted/text_encoding.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextDocument>

#include <cerrno>

namespace {

Error FileError(const QFileDevice &file, const QString &path)
{
    // QFile hides errno; look at the path to give the reason a user can act on.
    const QFileInfo info(path);
    int code = EIO;
    if (file.error() == QFileDevice::OpenError) {
        if (!info.exists() && !info.isSymLink())
            code = ENOENT;
        else if (info.isDir())
            code = EISDIR;
        else
            code = EACCES;
    }
    if (file.error() == QFileDevice::ResourceError)
        code = ENOSPC;
    Error error = SystemError(code);
    if (code == EIO && !file.errorString().isEmpty())
        error.reason += QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
    return error;
}

} // namespace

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
    if (QFileInfo(path).isDir())
        return SystemError(EISDIR);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileError(file, path);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return FileError(file, path);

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
    if (QFileInfo(path).isDir())
        return SystemError(EISDIR);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return FileError(file, path);
    const QByteArray bytes = PlainBytes();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return FileError(file, path);
    return std::nullopt;
}
