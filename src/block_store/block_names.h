// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tolvane {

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
