// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/native_path.h"

#include "base/utf8.h"

#include <cstdlib>

namespace tolvane {

// Well-formed runs are decoded in one piece; each byte that starts no valid sequence becomes
// U+DC00 plus the byte, so 0xC4 becomes U+DCC4.
QString PathFromNative(const QByteArray &bytes)
{
    QString path;
    qsizetype run = 0; // start of the well-formed bytes not yet added
    for (qsizetype i = 0; i < bytes.size();) {
        // The result is -1 for a sequence cut short by the end and 0 for an invalid one; both
        // escape only the lead byte, and the bytes after it are tried again.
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
        // A low surrogate right after a high one is half of a real character rather than an
        // escaped byte, so toUtf8 encodes it.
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
    // A relative or empty TMPDIR is ignored.
    QString dir = (env && env[0] == '/') ? PathFromNative(QByteArray(env)) : QStringLiteral("/tmp");
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString GetFileName(const QString &path)
{
    // With no '/', lastIndexOf gives -1 and mid(0) is the whole path; a trailing '/' gives an
    // empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace tolvane
