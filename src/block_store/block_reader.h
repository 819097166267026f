// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/block_index.h"
#include "block_store/error.h"
#include "block_store/posix_file.h"

#include <QByteArray>
#include <QString>

#include <memory>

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

// The blocks of one opened file, for many reads: each read checks, as
// ReadBlock does, that the block is the very file that was written.
class BlockFiles {
public:
    static Result<BlockFiles> Open(const QString &tempDir, const QString &source);
    // Reads `size` bytes of the block from `offset` into `to`.
    Result<void> Read(const BlockEntry &entry, std::int64_t offset, char *to,
                      std::int64_t size) const;

private:
    BlockFiles(std::shared_ptr<UniqueFd> folder, QByteArray prefix)
        : m_folder(std::move(folder)), m_prefix(std::move(prefix))
    {
    }
    std::shared_ptr<UniqueFd> m_folder;
    QByteArray m_prefix;
};

// The reason given for a block that is no longer the one written.
Error ReplacedBlock();

} // namespace tolvane
