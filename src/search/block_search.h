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
    // `stop`, when given, is looked at between matcher calls.
    BlockScanner(const SearchSource &source, const Matcher &matcher,
                 const std::atomic<bool> *stop = nullptr);
    ~BlockScanner();

    // Reads block `entry` (for a whole text, any entry numbered 0) to go
    // through the hits that start in it. A hit may run on into the blocks
    // after it: `lookup` gives them.
    Result<void> Start(const BlockEntry &entry, const BlockLookup &lookup);
    // Moves to the next hit of the block started, in order.
    ScanStep Next();
    // The hit moved to; valid until the next Start.
    FoundHit hit() { return FoundHit(*m_text, m_hit, m_block, m_linesBefore, *m_cache); }

private:
    Result<void> Prepare(const BlockEntry &entry, const BlockLookup &lookup);
    // Where a hit of the block before that runs into this one ends, from this one's start.
    std::size_t Overhang(const BlockEntry &previous);

    const SearchSource &m_source;
    const Matcher &m_matcher;
    MatchScratch m_scratch;
    std::optional<BlockFiles> m_files;
    std::unique_ptr<PreparedText> m_text;
    std::unique_ptr<ColumnCache> m_cache;
    std::optional<HitScanner> m_scan;
    ScanHit m_hit;
    std::int64_t m_block = 0;
    std::int64_t m_linesBefore = 0;
    std::size_t m_from = 0; // where the scan of the block starts
};

} // namespace tolvane
