// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of file dialog filter text on arbitrary text.
#include "platform/dialog_filter.h"

#include <cstddef>
#include <cstdint>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QString &filter : QtNameFilters(text))
        if (!filter.endsWith(QLatin1Char(')')))
            __builtin_trap();
    QtPatterns(text);
    return 0;
}
