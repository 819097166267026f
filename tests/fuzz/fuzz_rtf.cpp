// SPDX-License-Identifier: GPL-3.0-or-later
// The RTF reader on arbitrary bytes.
#include "text/rtf_reader.h"

#include <cstddef>
#include <cstdint>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const RtfDocument doc = ParseRtf(
        QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    // This is called only to exercise it; its result goes unchecked.
    const QString text = doc.text();
    // Every run kept must hold some text and a size in half points not below zero.
    for (const RtfRun &run : doc.runs)
        if (run.text.isEmpty() || run.format.halfPoints < 0)
            __builtin_trap();
    return 0;
}
