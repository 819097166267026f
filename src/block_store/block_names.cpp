// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_names.h"

#include "base/native_path.h"

#include <QCryptographicHash>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tolvane {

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
    QString own = shared + QLatin1Char('-') + AccountName();
    // Once this account has a folder of its own, it keeps to it.
    struct stat st {};
    if (::lstat(NativePath(own).constData(), &st) == 0 && st.st_uid == ::geteuid())
        return own;
    return FreeOrOwn(shared) ? shared : own;
}

QByteArray BlockNamePrefix(const QString &source, int other)
{
    const QByteArray name = NativePath(GetFileName(source));
    const QByteArray suffix = other > 1 ? '(' + QByteArray::number(other) + ')' : QByteArray();
    // Room for the largest block number; a name too long for that keeps its
    // beginning and gets a mark of the whole name, so that it stays its own.
    constexpr qsizetype MostDigits = 5;
    if (name.size() + suffix.size() + MostDigits <= NAME_MAX)
        return name + suffix;
    const QByteArray mark =
        '~' + QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(16);
    qsizetype keep = NAME_MAX - MostDigits - mark.size() - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // never inside a UTF-8 character
    return name.left(keep) + mark + suffix;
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

QString PrefixedBlockPath(const QString &tempDir, const QByteArray &prefix, std::int64_t number)
{
    return BlockFolderPath(tempDir) + QLatin1Char('/') + PathFromNative(BlockName(prefix, number));
}

} // namespace tolvane
