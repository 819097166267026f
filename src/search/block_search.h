// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "block_store/block_reader.h"
#include "search/hit.h"
#include "search/text_scan.h"

#include <functional>
#include <memory>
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
    QByteArray wholeText; // the file's bytes, when `whole`
    // What the blocks' names begin with; the file's usual prefix without it.
    std::shared_ptr<const BlockPrefix> prefix;
    // How far a line is read on either side of a block to match it whole;
    // past the block, further where a match needs more of the line.
    std::int64_t lineReach = std::int64_t{64} * 1024 * 1024;

    QByteArray BlockNames() const { return prefix ? prefix->Get() : BlockNamePrefix(source); }
};

// The one entry, numbered 0, a text shown whole is searched as.
inline BlockEntry WholeTextEntry(qsizetype size)
{
    return BlockEntry{0, 0, size, 0, 0, {}};
}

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
    // Where it starts in the block's text as the scanner prepares it: what a
    // list keeps of it, to find it again with BlockScanner::RowAt.
    std::uint64_t row() const;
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
    // through the hits that start in it, from its line `fromLine` on
    // (counted as TextPosition::line is). A hit may run on into the blocks
    // after it: `lookup` gives them.
    Result<void> Start(const BlockEntry &entry, const BlockLookup &lookup,
                       std::int64_t fromLine = 0);
    // Moves to the next hit of the block started, in order. For a matcher
    // that inverts, the hits are the lines that start in the block and hold
    // no hit, each whole (without its line end).
    ScanStep Next();
    // The hit moved to; valid until the next Start.
    FoundHit hit() { return FoundHit(*m_text, m_hit, m_block, m_linesBefore, *m_cache); }

    // Inverted, after Next has finished the block: the last line found runs
    // on past what was read of the blocks after it, with no hit in that part
    // (the rest may hold one); the line the block begins inside has a hit in
    // this block; that line goes on past this block.
    bool lastLineOpen() const { return m_lastLineOpen; }
    bool firstLineHit() const { return m_firstLineHit; }
    bool firstLineGoesOn() const { return m_firstLineGoesOn; }

    // Reads block `entry` as Start does, to find hits again by their row().
    Result<void> Load(const BlockEntry &entry, const BlockLookup &lookup);
    std::int64_t loaded() const { return m_loaded; } // the block Load read; -1: none
    // The hit of the block loaded whose row() is `row`. Quickest asked in
    // order; its line is counted on from the row asked before.
    FoundHit RowAt(std::uint64_t row);
    // Only its line in the whole file, from 1 (nothing is matched again).
    std::int64_t FileLineOf(std::uint64_t row);
    // The bytes of that line as the file has them, its line end too, when
    // the block read holds all of them (UTF-8 blocks only); `ended` tells
    // whether the line has a line end (the file's last may not).
    std::optional<QByteArrayView> LineBytesOf(std::uint64_t row, bool *ended);

private:
    // Start and Next on the bytes read as they are; NeedMore from either
    // reads the block again with more of its last line (Widen).
    Result<void> StartOnce(const BlockEntry &entry, const BlockLookup &lookup,
                           std::int64_t fromLine);
    ScanStep NextOnce();
    // Reads the block started again, with twice the line read past it, and
    // goes back to where its scan was; false past the furthest reach.
    Result<bool> Widen();
    Result<void> Prepare(const BlockEntry &entry, const BlockLookup &lookup);
    // The bytes of the line block `entry` begins inside, before it, at most
    // `reach` of them; false when its start lies further back.
    bool ReadHead(const BlockEntry &entry, const BlockLookup &lookup, std::int64_t reach,
                  std::vector<char> *head);
    ScanStep NextLine(HitScanner &scan);
    // Where the hit that starts at `start` ends (it was found before).
    std::size_t HitEnd(std::size_t start);
    void CountTo(std::uint64_t row);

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
    // Where a scan of a long line stopped, in the bytes read, and whether
    // the line holds no hit from there on.
    struct Resume {
        std::size_t at = 0;
        bool exhausted = false;
    };
    std::optional<Resume> m_resume;
    // Inverted: the text with what follows the block searched too (a line
    // that goes on past the block has its hits there), the next line to
    // look at, and the next hit.
    ScanText m_whole;
    std::size_t m_lineAt = 0;
    std::int64_t m_line = 0;
    std::optional<ScanHit> m_nextHit;
    bool m_hitsOver = false;
    bool m_lastLineOpen = false;
    bool m_firstLineHit = false;
    bool m_firstLineGoesOn = false;
    // How far past the block a line is read now; the block started and
    // how many steps found in it were given, to go back to after Widen;
    // whether the scan of the line the block begins inside needed more.
    std::int64_t m_tailReach = 0;
    struct Started {
        BlockEntry entry;
        BlockLookup lookup;
        std::int64_t fromLine = 0;
        std::int64_t found = 0;
    };
    std::optional<Started> m_started;
    bool m_firstLineNeedsMore = false;
    // RowAt: the block loaded and the row asked before.
    std::int64_t m_loaded = -1;
    ScanHit m_counted;
};

} // namespace tolvane
