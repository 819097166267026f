// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "base/posix_file.h"
#include "block_store/block_index.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace tolvane {

// What one window wrote into the shared block folder: a hidden record file
// there, locked (flock) for as long as the window lives, so that other windows
// know which block names are in use and which were left by a window that is
// gone. It lists the name prefixes the window splits under (written before
// the first block) and each block written, for the windows after it.
class BlockRecord {
public:
    explicit BlockRecord(QString tempDir) : m_tempDir(std::move(tempDir)) {}

    // Before a split of `source`: claims the names its blocks are to have,
    // and gives their prefix: the usual one (BlockNamePrefix) where no running
    // window holds blocks under the same names, else the first other one that
    // none holds, so that two windows can split files of the same name.
    Result<QByteArray> Claim(const QString &source);
    // A block of the file being split, named by the prefix claimed, is whole.
    void Add(const QByteArray &prefix, const BlockEntry &block);
    // Another file is opened: the blocks of those before go, and their names
    // are free again. The record stays.
    void Release();

    // Removes the blocks under the names this record claimed, those of
    // windows that are gone, and, when no other window runs, every block in
    // the folder and the folder itself. Silent, like every clearing.
    void Clear();

    // Removes what windows that are gone left behind (at start-up).
    static void ClearLeftovers(const QString &tempDir);

private:
    Result<void> Open(int dirFd);
    Result<QByteArray> ClaimIn(int dirFd, const QString &source);
    // The blocks this window wrote or claimed the names of, under the folder's lock.
    void RemoveOwn(int dirFd);
    void Append(const QByteArray &line);

    QString m_tempDir;
    UniqueFd m_fd;
    QByteArray m_name;            // of the record in the folder
    QList<QByteArray> m_prefixes; // names claimed
};

} // namespace tolvane
