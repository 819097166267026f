// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "base/posix_file.h"

#include <QByteArray>
#include <QString>

namespace tolvane {

// Opens the block folder, creating it (mode 0700) when `create` is set and it
// is missing. The temporary directory is shared by every account, so the folder
// is used only when it is a real directory, not a link, owned by this user and
// closed to everybody else.
Result<UniqueFd> OpenBlockFolder(const QString &folder, bool create);

// Deletes the regular, non-hidden files of the block folder of `tempDir`, then
// the folder itself. Every failure is silent; a folder that fails the checks of
// OpenBlockFolder is left alone.
void ClearBlockFolder(const QString &tempDir);

// Creates block file `name` in the folder afresh, for writing, never writing
// through whatever sat under its name before (an old block, or a link someone
// planted): that is removed first. The descriptor, or -1 with errno set.
int CreateBlockFile(int dirFd, const QByteArray &name);

} // namespace tolvane
