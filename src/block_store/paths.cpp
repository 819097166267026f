// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/paths.h"

#include <QCryptographicHash>

#include <climits>

#include "block_store/utf8.h"

#include <QFile>

#include <cstdlib>

namespace tolvane {

QString PathFromNative(const QByteArray &bytes)
{
    QString path;
    qsizetype run = 0; // start of the well-formed bytes not yet added
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = Utf8SequenceAt(bytes, i); // a cut sequence is escaped too
        if (length > 0) {
            i += length;
            continue;
        }
        path += QString::fromUtf8(bytes.constData() + run, i - run);
        path += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
        run = ++i;
    }
    path += QString::fromUtf8(bytes.constData() + run, bytes.size() - run);
    return path;
}

QByteArray NativePath(const QString &path)
{
    QByteArray bytes;
    qsizetype run = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        const bool escaped =
            unit >= 0xDC80 && unit <= 0xDCFF && !(i > 0 && path[i - 1].isHighSurrogate());
        if (!escaped)
            continue;
        bytes += QStringView(path).sliced(run, i - run).toUtf8();
        bytes += static_cast<char>(unit - 0xDC00);
        run = i + 1;
    }
    bytes += QStringView(path).sliced(run).toUtf8();
    return bytes;
}

QString GetTempDir()
{
    const char *env = std::getenv("TMPDIR");
    QString dir = (env && env[0] == '/') ? PathFromNative(QByteArray(env)) : QStringLiteral("/tmp");
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString GetFileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString BlockFolderPath(const QString &tempDir)
{
    return tempDir + QStringLiteral("FILEDATA");
}

QByteArray BlockNamePrefix(const QString &source)
{
    const QByteArray name = NativePath(GetFileName(source));
    // Room for the largest block number; a name too long for that keeps its
    // beginning and gets a mark of the whole name, so that it stays its own.
    constexpr qsizetype MostDigits = 5;
    if (name.size() + MostDigits <= NAME_MAX)
        return name;
    const QByteArray mark =
        '~' + QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(16);
    qsizetype keep = NAME_MAX - MostDigits - mark.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // never inside a UTF-8 character
    return name.left(keep) + mark;
}

QByteArray BlockName(const QByteArray &prefix, std::int64_t number)
{
    return prefix + QByteArray::number(static_cast<qlonglong>(number));
}

QString BlockFileName(const QString &source, std::int64_t number)
{
    return PathFromNative(BlockName(BlockNamePrefix(source), number));
}

QString BlockPath(const QString &tempDir, const QString &source, std::int64_t number)
{
    return BlockFolderPath(tempDir) + QLatin1Char('/') + BlockFileName(source, number);
}

} // namespace tolvane
