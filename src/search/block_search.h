// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/block_index.h"
#include "block_store/block_reader.h"
#include "search/hit.h"
#include "search/text_scan.h"

#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

// What a search reads: the blocks of the opened file, in its encoding, or
// the text of a file shown whole.
struct SearchSource {
    QString tempDir;
    QString source;
    QByteArray encoding;
    bool whole = false;
    QByteArray wholeText; // UTF-8, when `whole`
};

// Block `number`, once it is written; none when the file has no such block
// (or the search is stopped while waiting for it).
using BlockLookup = std::function<std::optional<BlockEntry>(std::int64_t number)>;

struct PreparedText;
struct ColumnCache;

// One hit of a block, as the scan meets it; what costs is worked out on asking.
class FoundHit {
public:
    TextPosition position() const;
    std::int64_t length() const;
    std::int64_t fileLine() const { return m_linesBefore + m_hit.line + 1; }
    Hit Make() const; // with the line's text, for a list

private:
    friend class BlockScanner;
    FoundHit(const PreparedText &text, const ScanHit &hit, std::int64_t block,
             std::int64_t linesBefore, ColumnCache &cache)
        : m_text(text), m_hit(hit), m_block(block), m_linesBefore(linesBefore), m_cache(cache)
    {
    }
    const PreparedText &m_text;
    ScanHit m_hit;
    std::int64_t m_block;
    std::int64_t m_linesBefore;
    ColumnCache &m_cache;
};

// Reads blocks and finds in them, with buffers kept from one block to the next.
class BlockScanner {
public:
    BlockScanner(const SearchSource &source, const Matcher &matcher);
    ~BlockScanner();

    // Goes through the hits that start in block `entry` (for a whole text,
    // any entry numbered 0), in order, until `onHit` returns false. A hit
    // may run on into the blocks after it: `lookup` gives them.
    Result<ScanEnd> Scan(const BlockEntry &entry, const BlockLookup &lookup,
                         const std::function<bool(const FoundHit &)> &onHit);

private:
    Result<void> Prepare(const BlockEntry &entry, const BlockLookup &lookup);

    const SearchSource &m_source;
    const Matcher &m_matcher;
    MatchScratch m_scratch;
    std::optional<BlockFiles> m_files;
    std::unique_ptr<PreparedText> m_text;
};

} // namespace tolvane
