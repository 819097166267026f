// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/memory.h"

#include "base/error.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>

namespace tolvane {

std::int64_t AvailableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    while (meminfo >> key) {
        std::int64_t kb = 0;
        if (key == "MemAvailable:" && meminfo >> kb)
            return kb * 1024;
        meminfo.ignore(1 << 20, '\n');
    }
    return -1;
}

std::int64_t MemoryToShow(std::int64_t bytes)
{
    // The bytes as loaded (kept for an exact save), the text decoded (two
    // bytes a character, at most one character a byte) and the view's own
    // copy with its layout; eight times the file holds all three (the
    // figures are in docs/PERFORMANCE.md).
    return bytes * 8;
}

Result<void> CheckTextFitsInMemory(std::int64_t bytes)
{
    const std::int64_t available = AvailableMemory();
    const std::int64_t needed = MemoryToShow(bytes);
    if (available < 0 || needed <= available)
        return {};
    const auto mb = [](std::int64_t n) { return QString::number((n + (1 << 20) - 1) >> 20); };
    return Error{ENOMEM,
                 QStringLiteral("显示这段文字约需 ") + mb(needed) +
                     QStringLiteral(" M内存,超过了现在可用的 ") + mb(available) +
                     QStringLiteral(" M,所以没有载入。请在设置中把文件块改小,再重新打开文件。"),
                 ErrorKind::TooBigForMemory};
}

} // namespace tolvane
