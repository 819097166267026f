#pragma once

#include <QString>

#include <cstdint>

// The temporary directory, always ending in '/': $TMPDIR when it holds an
// absolute path (of any length), else /tmp.
QString GetTempDir();

// The text after the last '/' of a path; the whole path when it has none.
QString GetFileName(const QString &path);

// Where the blocks of every split live: <temp dir>FILEDATA.
QString BlockFolderPath(const QString &tempDir);

// The name of block `number` of `source` inside the block folder.
QString BlockFileName(const QString &source, std::int64_t number);

// <temp dir>FILEDATA/<file name of source><number>
QString BlockPath(const QString &tempDir, const QString &source, std::int64_t number);
