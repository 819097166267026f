// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace tolvane {

// Free bytes an unprivileged user may still write on the file system that
// holds `dir`; 0 when it cannot be asked.
std::int64_t GetFreeSpace(const QString &dir);

// The free space left alone by a text whose length is not known beforehand
// (a compressed file's, as it is unpacked; a followed file's, as it grows),
// beyond the block it writes next.
constexpr std::int64_t GrowthReserve = std::int64_t{16} << 20;

using FreeSpaceQuery = std::function<std::int64_t(const QString &dir)>;

} // namespace tolvane
