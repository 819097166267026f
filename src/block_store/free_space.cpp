// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/free_space.h"

#include "base/native_path.h"

#include <sys/statvfs.h>

#include <cstdint>
#include <limits>

namespace tolvane {

std::int64_t GetFreeSpace(const QString &dir)
{
    struct statvfs info {};
    // 0 when statvfs fails, so no room is then reported.
    if (::statvfs(NativePath(dir).constData(), &info) != 0)
        return 0;
    // Blocks times fragment size in 128 bits cannot overflow; a total past int64 is clamped to its
    // largest value.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    return bytes > static_cast<unsigned __int128>(most) ? most : static_cast<std::int64_t>(bytes);
}

} // namespace tolvane
