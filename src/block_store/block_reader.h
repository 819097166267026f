// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "base/posix_file.h"
#include "block_store/block_index.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace tolvane {

// Whether `tail`, the end of the block before, is enough to tell how a
// block's first bytes read (the text's encoding knows).
using LeadInEnough = std::function<bool(QByteArrayView tail)>;

// The blocks of one opened file, for many reads. Only from our own verified
// folder, never through a link, and only the very files that were written: a
// block replaced since (by another window or program) is an error, never shown.
class BlockFiles {
public:
    // The blocks named `prefix` and their number (BlockNamePrefix).
    static Result<BlockFiles> Open(const QString &tempDir, const QByteArray &prefix);
    // Reads `size` bytes of the block from `offset` into `to`.
    Result<void> Read(const BlockEntry &entry, std::int64_t offset, char *to,
                      std::int64_t size) const;
    // The end of block `previous`, as much as `enough` asks for; empty when it
    // cannot be read.
    QByteArray LeadIn(const BlockEntry &previous, const LeadInEnough &enough) const;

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
