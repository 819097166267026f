// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace tolvane {

// The whole content of the regular file at `path`, to be shown as text:
// refused when that would not fit the memory available.
Result<QByteArray> ReadWholeFile(const QString &path);

// The first `size` bytes of the file at `path` (all of a shorter one).
Result<QByteArray> ReadFileStart(const QString &path, qsizetype size);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so a
// failure at any point leaves the old file as it was. An existing file keeps
// its permissions; a link is followed to the file it names.
Result<void> ReplaceFile(const QString &path, const QByteArray &bytes);
// The same for a content that `write` writes to the open new file.
Result<void> ReplaceFileWith(const QString &path, const std::function<Result<void>(int fd)> &write);

} // namespace tolvane
