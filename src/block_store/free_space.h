// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace tolvane {

// Free bytes an unprivileged user may still write on the file system that
// holds `dir`; 0 when it cannot be asked.
std::int64_t GetFreeSpace(const QString &dir);

using FreeSpaceQuery = std::function<std::int64_t(const QString &dir)>;

} // namespace tolvane
