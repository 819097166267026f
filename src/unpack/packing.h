// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"

#include <QByteArrayView>

namespace tolvane {

// How a file's bytes are packed, as its first bytes say (never its name).
enum class Packing {
    None, // the bytes are the text
    // One text, compressed.
    Gzip,
    Zstd,
    Xz,
    Bzip2,
    Lz4,
    // Several files in one.
    Tar,
    Zip,
    SevenZip,
    Rar,
};

// The packing of a file that begins with `head` (at least its first 512
// bytes, or all of a shorter file).
Packing PackingOf(QByteArrayView head);

// The name users know a packing by ("gzip", "zip", ...).
const char *PackingName(Packing packing);

// One text, compressed: Gzip, Zstd, Xz, Bzip2 or Lz4.
bool IsCompressed(Packing packing);

// Why a file cannot be shown: an archive holding several files. None for a
// text or one compressed text. `outer` is what the archive was compressed
// with, if it was (a tar inside gzip).
Result<void> CheckNotArchive(Packing packing, Packing outer = Packing::None);

} // namespace tolvane
