// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/row_reader.h"

#include "base/error.h"
#include "block_store/block_index.h"
#include "search/block_search.h"
#include "search/hit.h"
#include "search/hit_rows.h"
#include "search/matcher.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace tolvane {

RowReader::RowReader(SearchSource source, Matcher matcher, BlockLookup lookup)
    : m_source(std::move(source)), m_matcher(std::move(matcher)), m_lookup(std::move(lookup))
{
}

RowReader::~RowReader() = default;

// Two scanners act as a two-slot cache, and m_older names the slot to overwrite next. When either
// slot already holds the block, the other slot becomes the older one. For example, asking for
// blocks 5, 6 and then 5 loads 5 into slot 0 and 6 into slot 1. The third call returns slot 0 and
// leaves slot 1 to be replaced next.
Result<BlockScanner *> RowReader::ScannerFor(std::int64_t block)
{
    for (std::size_t i = 0; i < m_scanners.size(); ++i)
        if (m_scanners[i] && m_scanners[i]->loaded() == block) {
            m_older = 1 - i;
            return m_scanners[i].get();
        }
    std::unique_ptr<BlockScanner> &scanner = m_scanners[m_older];
    if (!scanner)
        scanner = std::make_unique<BlockScanner>(m_source, m_matcher);
    const std::optional<BlockEntry> entry = m_lookup(block);
    // If the lookup no longer has the block, the result is an ENOENT system error and neither slot
    // changes.
    if (!entry)
        return Error{ENOENT, QStringLiteral("第 %1 块已不存在").arg(block), ErrorKind::System};
    if (const Result<void> loaded = scanner->Load(*entry, m_lookup); !loaded)
        return loaded.error();
    BlockScanner *read = scanner.get();
    // The slot is flipped only after a load succeeds, so a failed load leaves the same slot next
    // in line.
    m_older = 1 - m_older;
    return read;
}

Result<Hit> RowReader::Read(const HitRows::Row &row, bool withText)
{
    const Result<BlockScanner *> scanner = ScannerFor(row.block);
    if (!scanner.ok())
        return scanner.error();
    const FoundHit hit = scanner.value()->RowAt(row.at);
    // Without text, Make is skipped and the Hit carries the position, length and file line with an
    // empty text.
    if (withText)
        return hit.Make();
    return Hit{hit.position(), hit.length(), hit.fileLine(), {}};
}

Result<std::int64_t> RowReader::FileLine(const HitRows::Row &row)
{
    const Result<BlockScanner *> scanner = ScannerFor(row.block);
    if (!scanner.ok())
        return scanner.error();
    return scanner.value()->FileLineOf(row.at);
}

Result<std::optional<QByteArrayView>> RowReader::LineBytes(const HitRows::Row &row, bool *ended)
{
    const Result<BlockScanner *> scanner = ScannerFor(row.block);
    if (!scanner.ok())
        return scanner.error();
    // The view points into the block the scanner has loaded. A later call that loads another block
    // into the same slot makes it invalid.
    return scanner.value()->LineBytesOf(row.at, ended);
}

} // namespace tolvane
