// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/write_back_attributes.h"

#include "base/error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace tolvane {
namespace {

// The name under which Linux keeps a file's access control list as an extended attribute. It is
// copied like any other attribute, and removed from `to` when `from` lacks it.
constexpr char AccessList[] = "system.posix_acl_access";

// Both codes mean the file system keeps no attributes of this kind. They may be the same number,
// so both are checked.
bool NoneOfThisKind(int code)
{
    return code == ENOTSUP || code == EOPNOTSUPP;
}

// The bytes `read` gives, asked again with more room while they grow.
template <class Read> Result<QByteArray> ReadGrowing(Read read)
{
    // The first call, with no room, asks the present size, and the second reads into that much.
    // ERANGE means the value grew between the calls, so the loop asks again. A size of zero gives
    // an empty array.
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size <= 0)
            return size == 0 ? Result<QByteArray>(QByteArray()) : SystemError(errno);
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        const ssize_t got = read(bytes.data(), static_cast<std::size_t>(bytes.size()));
        if (got >= 0) {
            bytes.truncate(static_cast<qsizetype>(got));
            return bytes;
        }
        if (errno != ERANGE)
            return SystemError(errno);
    }
}

Error NotKept(const QByteArray &name, const Error &error)
{
    Error told = error;
    told.reason =
        QStringLiteral("不能保留文件的扩展属性 %1:").arg(QString::fromUtf8(name)) + error.reason;
    return told;
}

} // namespace

Result<void> CopyExtendedAttributes(int from, int to)
{
    // flistxattr gives the names one after another, each ended by a NUL byte, so splitting yields
    // an empty last piece that the loop skips.
    const Result<QByteArray> names = ReadGrowing(
        [from](char *list, std::size_t size) { return ::flistxattr(from, list, size); });
    if (!names)
        return NoneOfThisKind(names.error().code) ? Result<void>() : names.error();
    bool accessList = false;
    for (const QByteArray &name : names.value().split('\0')) {
        if (name.isEmpty())
            continue;
        const bool security = name.startsWith("security.");
        const Result<QByteArray> value = ReadGrowing([&](char *bytes, std::size_t size) {
            return ::fgetxattr(from, name.constData(), bytes, size);
        });
        if (!value) {
            // Gone meanwhile, or not readable by this user: nothing to keep.
            if (value.error().code == ENODATA || NoneOfThisKind(value.error().code) || security)
                continue;
            return NotKept(name, value.error());
        }
        if (::fsetxattr(to, name.constData(), value.value().constData(),
                        static_cast<std::size_t>(value.value().size()), 0) != 0) {
            const int code = errno;
            if (NoneOfThisKind(code) || (security && (code == EPERM || code == EACCES)))
                continue;
            return NotKept(name, SystemError(code));
        }
        accessList = accessList || name == AccessList;
    }
    // When `from` had no access list, `to` must not keep one it inherited from its folder's
    // default. ENODATA means it has none.
    if (!accessList && ::fremovexattr(to, AccessList) != 0 && errno != ENODATA &&
        !NoneOfThisKind(errno))
        return NotKept(AccessList, SystemError(errno));
    return {};
}

} // namespace tolvane
