// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane {

// A path as the system's bytes (the C library's, for open, stat, ...) and
// back. Names need not be UTF-8: a file unpacked from an archive made on
// another system may have GBK bytes in its name. Each byte that is not part
// of valid UTF-8 travels in the QString as the lone surrogate U+DC80..U+DCFF,
// so that the bytes come back exactly.
QString PathFromNative(const QByteArray &bytes);
QByteArray NativePath(const QString &path);

// The temporary directory, always ending in '/': $TMPDIR when it holds an
// absolute path (of any length), else /tmp.
QString GetTempDir();

// The text after the last '/' of a path; the whole path when it has none.
QString GetFileName(const QString &path);

} // namespace tolvane
