// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/block_index.h"
#include "block_store/error.h"

#include <QByteArray>
#include <QString>

namespace tolvane {

struct BlockBytes {
    QByteArray bytes;
    QByteArray leadIn; // the end of the block before it, for a character cut at the edge
};

// Reads block `entry` of `source` from the block folder of `tempDir`, with up
// to `leadInSize` bytes of the end of `previous` (when given). Only from our
// own verified folder, never through a link, and only the very files that
// were written: a block replaced since (by another window or program) is an
// error, never shown.
Result<BlockBytes> ReadBlock(const QString &tempDir, const QString &source, const BlockEntry &entry,
                             const BlockEntry *previous, qsizetype leadInSize);

// The reason given for a block that is no longer the one written.
Error ReplacedBlock();

} // namespace tolvane
