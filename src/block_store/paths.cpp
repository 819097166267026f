// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/paths.h"

#include <QCryptographicHash>

#include <climits>

#include "block_store/utf8.h"

#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

namespace {

// This account's login name, as it may stand in a file name; else its number.
QString LookUpAccountName()
{
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name[0] != '\0' && !std::strchr(found->pw_name, '/'))
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// Asked at every block path: the account database is read once.
const QString &AccountName()
{
    static const QString name = LookUpAccountName();
    return name;
}

// Whether `path` names nothing, or something of this account's.
bool FreeOrOwn(const QString &path)
{
    struct stat st {};
    return ::lstat(NativePath(path).constData(), &st) != 0 ? errno == ENOENT
                                                           : st.st_uid == ::geteuid();
}

} // namespace

QString BlockFolderPath(const QString &tempDir)
{
    const QString shared = tempDir + QStringLiteral("FILEDATA");
    const QString own = shared + QLatin1Char('-') + AccountName();
    // Once this account has a folder of its own, it keeps to it.
    struct stat st {};
    if (::lstat(NativePath(own).constData(), &st) == 0 && st.st_uid == ::geteuid())
        return own;
    return FreeOrOwn(shared) ? shared : own;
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
