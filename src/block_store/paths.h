// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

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

// Where the blocks of every split live: <temp dir>FILEDATA, while that is free
// or this account's; when another account has it, <temp dir>FILEDATA-<login>,
// this account's own (kept to once it exists).
QString BlockFolderPath(const QString &tempDir);

// Block names, made here only, for the writer and the readers alike: the
// file name of the source (as the system's bytes) followed by the number. A
// file name too long for that is cut and marked with a digest of itself.
QByteArray BlockNamePrefix(const QString &source);
QByteArray BlockName(const QByteArray &prefix, std::int64_t number);

// The name of block `number` of `source` inside the block folder.
QString BlockFileName(const QString &source, std::int64_t number);

// <temp dir>FILEDATA/<file name of source><number>
QString BlockPath(const QString &tempDir, const QString &source, std::int64_t number);

} // namespace tolvane
