// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane {

// Which file a block is on disk, taken when it was written: a block whose
// file no longer matches is not the one written.
struct BlockIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const BlockIdentity &o) const
    {
        return device == o.device && inode == o.inode && modifiedNs == o.modifiedNs;
    }
    bool operator!=(const BlockIdentity &o) const { return !(*this == o); }
};

// Where one block lies in the opened file, kept beside the blocks, never in them.
struct BlockEntry {
    std::int64_t number = 0;      // from 1
    std::int64_t offset = 0;      // of its first byte in the file
    std::int64_t length = 0;      // bytes
    std::int64_t lineEnds = 0;    // line ends inside it
    std::int64_t linesBefore = 0; // line ends in all the blocks before it
    BlockIdentity identity;
    // The last block of a followed file, which bytes may be on their way
    // into: its time changes as an append begins, its length as it ends.
    bool growing = false;
};

// The blocks of the opened file written so far, in order.
class BlockIndex {
public:
    void Clear() { m_entries.clear(); }
    // Room for `count` blocks at once, instead of growing by doubling as they come.
    void Reserve(std::int64_t count) { m_entries.reserve(static_cast<std::size_t>(count)); }
    void Append(const BlockEntry &entry) { m_entries.push_back(entry); }
    // The last block as it is now (it grew), or the one after it.
    void Put(const BlockEntry &entry)
    {
        if (entry.number >= 1 && entry.number <= Count())
            m_entries[static_cast<std::size_t>(entry.number - 1)] = entry;
        else
            Append(entry);
    }
    std::int64_t Count() const { return static_cast<std::int64_t>(m_entries.size()); }
    const BlockEntry &Block(std::int64_t number) const
    {
        return m_entries.at(static_cast<std::size_t>(number - 1));
    }
    const std::vector<BlockEntry> &entries() const { return m_entries; }
    // The block where line end `number` (from 1) lies; 0 when there is none so far.
    std::int64_t BlockOfLineEnd(std::int64_t number) const
    {
        std::size_t low = 0, high = m_entries.size();
        while (low < high) { // the first block whose line ends reach `number`
            const std::size_t mid = (low + high) / 2;
            if (m_entries[mid].linesBefore + m_entries[mid].lineEnds < number)
                low = mid + 1;
            else
                high = mid;
        }
        return low < m_entries.size() && number > 0 ? static_cast<std::int64_t>(low) + 1 : 0;
    }
    // Bytes and line ends in every block so far.
    std::int64_t Bytes() const { return m_entries.empty() ? 0 : End(m_entries.back()); }
    std::int64_t LineEnds() const
    {
        return m_entries.empty() ? 0 : m_entries.back().linesBefore + m_entries.back().lineEnds;
    }

private:
    static std::int64_t End(const BlockEntry &e) { return e.offset + e.length; }
    std::vector<BlockEntry> m_entries;
};

} // namespace tolvane
