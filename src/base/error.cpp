// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tolvane {

QString SystemReason(int code)
{
    // Frequent errno values get a fixed Chinese reason; any other code falls back to the C
    // library's strerror text, decoded from the local encoding.
    switch (code) {
    case ENOENT: return QStringLiteral("文件或文件夹不存在");
    case EACCES:
    case EPERM: return QStringLiteral("没有访问权限");
    case EISDIR: return QStringLiteral("这是一个文件夹,不是文件");
    case ENOTDIR: return QStringLiteral("路径中的某一部分不是文件夹");
    case ENOSPC: return QStringLiteral("磁盘空间不足");
    case EDQUOT: return QStringLiteral("超出了磁盘配额");
    case EFBIG: return QStringLiteral("文件太大,超出了允许的大小");
    case EIO: return QStringLiteral("读写设备出错");
    case EROFS: return QStringLiteral("文件系统是只读的");
    case ENAMETOOLONG: return QStringLiteral("文件名太长");
    case ELOOP: return QStringLiteral("路径是一个符号链接");
    case EEXIST: return QStringLiteral("同名的文件已经存在");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件太多");
    case ENOMEM: return QStringLiteral("内存不足");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("文件正被其他程序使用");
    default: return QString::fromLocal8Bit(std::strerror(code));
    }
}

Error SystemError(int code)
{
    return Error{code, SystemReason(code)};
}

// The code stays 0 because no system error applies; callers recognise this case by its kind.
Error NotARegularFile()
{
    return Error{0, QStringLiteral("这不是一个普通文件"), ErrorKind::NotRegularFile};
}

// A folder is reported as EISDIR, with that errno as its code; every other type that is not a
// regular file, such as a pipe, device or socket, becomes NotARegularFile with code 0.
Result<void> CheckRegularFile(unsigned int mode)
{
    if (S_ISREG(mode))
        return {};
    return S_ISDIR(mode) ? SystemError(EISDIR) : NotARegularFile();
}

} // namespace tolvane
