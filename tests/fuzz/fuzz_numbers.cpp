// SPDX-License-Identifier: GPL-3.0-or-later
// The leading-number and stored block-size rules on arbitrary text.
#include "block_store/split_file.h"
#include "options/block_size.h"

#include <cstddef>
#include <cstdint>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // These are run to catch crashes only; their results go unchecked.
    LeadingNumber(text);
    ParseNumber(text);
    // Any text, even empty or not a number, must give a block size from 1 to MaxBlockSizeKB;
    // anything else traps.
    const std::int32_t kb = BlockSizeFromStored(text);
    if (kb < 1 || kb > MaxBlockSizeKB)
        __builtin_trap();
    return 0;
}
