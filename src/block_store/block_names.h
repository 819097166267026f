// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <utility>

namespace tolvane {

// Where the blocks of every split live: <temp dir>FILEDATA, while that is free
// or this account's; when another account has it, <temp dir>FILEDATA-<login>,
// this account's own (kept to once it exists).
QString BlockFolderPath(const QString &tempDir);

// Block names, made here only, for the writer and the readers alike: the
// file name of the source (as the system's bytes) followed by the number. A
// file name too long for that is cut and marked with a digest of itself.
// `other` from 2 on gives the other names of the same file, for a window
// whose usual names another window uses: "app.log(2)" then.
QByteArray BlockNamePrefix(const QString &source, int other = 1);
QByteArray BlockName(const QByteArray &prefix, std::int64_t number);

// The prefix a file's blocks are written under: its usual one until the names
// are claimed (on the splitting thread), then the one claimed. Read by
// whoever reads the blocks, on any thread.
class BlockPrefix {
public:
    explicit BlockPrefix(QByteArray prefix) : m_prefix(std::move(prefix)) {}
    QByteArray Get() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_prefix;
    }
    void Set(const QByteArray &prefix)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_prefix = prefix;
    }

private:
    mutable std::mutex m_mutex;
    QByteArray m_prefix;
};

// The name of block `number` of `source` inside the block folder.
QString BlockFileName(const QString &source, std::int64_t number);

// <temp dir>FILEDATA/<file name of source><number>
QString BlockPath(const QString &tempDir, const QString &source, std::int64_t number);
// <temp dir>FILEDATA/<prefix><number>
QString PrefixedBlockPath(const QString &tempDir, const QByteArray &prefix, std::int64_t number);

} // namespace tolvane
