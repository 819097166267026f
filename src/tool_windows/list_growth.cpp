// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/list_growth.h"

#include "block_store/block_index.h"
#include "document/document.h"
#include "search/hit_rows.h"
#include "search/matcher.h"
#include "search/search_job.h"
#include "text/line_ends.h"
#include "tool_windows/find_results.h"
#include "tool_windows/finder_host.h"
#include "tool_windows/search_messages.h"

#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace tolvane {

ListGrowth::ListGrowth(Document &document, FinderHost &host, QObject *parent)
    : QObject(parent), m_document(document), m_host(host)
{
    // For a file held in blocks, the new bytes show in the document's index, and Behind compares
    // that with m_searchedEnd.
    connect(&m_document, &Document::blocksGrew, this, &ListGrowth::Gained);
    connect(&m_document, &Document::textGrew, this, [this](const QByteArray &bytes) {
        // For a file read whole, the gained bytes are kept from Watch on, so bytes that came
        // before Begin are searched once Begin runs.
        if (m_state != State::Off && m_whole) {
            m_appended += bytes;
            Gained();
        }
    });
}

void ListGrowth::Watch(const Matcher &matcher, const QByteArray &wholeText)
{
    Stop();
    m_matcher = matcher;
    m_whole = m_document.whole();
    m_text = wholeText;
    m_state = State::Watching;
}

void ListGrowth::Begin(FindResults &results, const SearchSummary &summary)
{
    if (m_state != State::Watching)
        return;
    m_results = &results;
    m_hits = summary.hitCount;
    m_lines = summary.linesWithHits;
    m_listed = summary.listed;
    m_tally = summary.lastLine;
    if (m_whole) {
        m_lastLine = CountLineEnds(m_text.constData(), static_cast<std::size_t>(m_text.size()), 0,
                                   LineUnitOf(m_document.encoding())) +
                     1;
    } else if (summary.lastBlock) {
        const BlockEntry &last = *summary.lastBlock;
        m_searchedEnd = last.offset + last.length;
        m_lastLine = last.linesBefore + last.lineEnds + 1;
    } else {
        m_searchedEnd = 0;
        m_lastLine = 1;
    }
    m_state = State::Growing;
    Gained(); // perhaps while it ran
}

void ListGrowth::Stop()
{
    m_state = State::Off;
    // m_replaced set to true makes Replace do nothing until SearchGained starts another search.
    if (m_job)
        m_document.StopSearchingOn();
    m_job = nullptr;
    m_results = nullptr;
    m_matcher.reset();
    m_text.clear();
    m_appended.clear();
    m_searching.clear();
    m_drop = 0;
    m_replaced = true;
    m_remark = false;
}

bool ListGrowth::Behind() const
{
    return m_whole ? !m_appended.isEmpty() : m_document.index().Bytes() > m_searchedEnd;
}

void ListGrowth::Gained()
{
    if (m_state != State::Growing || m_queued || (m_job && m_job->running()))
        return; // what came is searched when the search under way has ended
    // A file that switches between read whole and held in blocks ends the growth.
    if (m_whole != m_document.whole()) {
        Stop(); // the rows no longer stand for places in the text
        return;
    }
    if (!Behind())
        return;
    // Many small appends told one after another are searched as one.
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        m_queued = false;
        SearchGained();
    });
}

void ListGrowth::SearchGained()
{
    if (m_state != State::Growing || !m_matcher || (m_job && m_job->running()) || !Behind())
        return;
    // From the start of the last line gone through: it may have been cut
    // short, and what it holds now decides it.
    SearchRequest request;
    request.kind = SearchRequest::All;
    m_searching.clear();
    if (m_whole) {
        // The whole text is searched again, from the start of the last line; the position counts
        // lines from 0. m_searchingLines counts only the line ends in the appended bytes, taken at
        // the offset where they sit in m_searching.
        m_searching = m_text + m_appended;
        m_searchingLines =
            CountLineEnds(m_appended.constData(), static_cast<std::size_t>(m_appended.size()),
                          m_text.size(), LineUnitOf(m_document.encoding()));
        m_appended.clear();
        request.from = TextPosition{0, m_lastLine - 1, 0};
    } else if (m_lastLine > 1) {
        const BlockIndex &index = m_document.index();
        const std::int64_t block = index.BlockOfLineEnd(m_lastLine - 1);
        request.from = TextPosition{block, m_lastLine - 1 - index.Block(block).linesBefore, 0};
    } else {
        request.from = TextPosition{1, 0, 0};
    }
    m_drop = 0;
    // The last line is searched again, so its counts come off the totals, and m_drop tells Replace
    // how many of its listed rows to remove. Example: 3 hits, 2 listed: m_hits 40→37, m_lines down
    // one, m_listed down 2.
    if (m_tally.line == m_lastLine && m_tally.hits > 0) {
        m_hits -= m_tally.hits;
        m_lines -= 1;
        m_listed -= m_tally.listed;
        m_drop = m_tally.listed;
        m_tally = LineTally{};
    }
    // This keeps the listed total within an int. Example: m_listed at INT_MAX - 5 allows 5 more
    // rows.
    request.listLimit = std::max<std::int64_t>(0, std::numeric_limits<int>::max() - m_listed);
    m_replaced = false;
    m_job = m_document.SearchOn(request, *m_matcher, m_searching);
    connect(m_job, &SearchJob::progressed, this, &ListGrowth::Progressed);
    connect(m_job, &SearchJob::finished, this, &ListGrowth::Finished);
}

bool ListGrowth::Replace()
{
    // exchange lets only the first call after SearchGained replace the rows; later batches skip
    // it.
    if (std::exchange(m_replaced, true) || !m_matcher)
        return false;
    if (m_whole)
        m_text = m_searching;
    const HitRows &rows = m_results->hits().rows();
    const std::int64_t onView = m_host.BlockOnView();
    const std::int64_t rowsOnView = rows.RowsOf(onView).count;
    const std::size_t blocks = rows.Blocks().size();
    m_results->Reread(m_document.ReadRows(*m_matcher, m_whole ? m_text : QByteArray()), m_drop);
    // When fewer blocks have rows than before, the block marks are made again at Finished.
    m_remark = m_remark || rows.Blocks().size() < blocks;
    m_drop = 0;
    return rows.RowsOf(onView).count != rowsOnView;
}

bool ListGrowth::RowsOnView(const std::vector<BlockRows> &rows) const
{
    const std::int64_t onView = m_host.BlockOnView();
    return std::any_of(rows.begin(), rows.end(),
                       [onView](const BlockRows &r) { return r.block == onView; });
}

void ListGrowth::Progressed(const SearchBatch &batch)
{
    const bool dropped = Replace();
    m_results->Add(batch.rows);
    m_host.MarkBlocks(batch.blocksWithHits);
    // The batch counts belong to this search alone; the totals take them only at Finished.
    const std::int64_t hits = m_hits + batch.hitCount;
    m_results->Count(hits, m_lines + batch.linesWithHits, m_results->hits().rowCount(), false, 0,
                     0);
    emit changed(hits, dropped || RowsOnView(batch.rows));
}

void ListGrowth::Finished(const SearchSummary &summary)
{
    // m_job is cleared first so that the Gained call at the end can start the next search.
    m_job = nullptr;
    m_document.StopSearchingOn(); // it is over: what it holds goes
    if (summary.stopped || m_state != State::Growing)
        return;
    const bool dropped = Replace();
    m_searching.clear();
    if (summary.failure) {
        m_results->End(false, SearchFailureMessage(*summary.failure));
        emit changed(m_hits, dropped);
        Stop();
        return;
    }
    m_hits += summary.hitCount;
    m_lines += summary.linesWithHits;
    m_listed += summary.listed;
    // When this search found no line with a hit, the earlier tally stays.
    if (summary.lastLine.line > 0)
        m_tally = summary.lastLine;
    if (m_whole) {
        m_lastLine += m_searchingLines;
    } else if (summary.lastBlock) {
        const BlockEntry &last = *summary.lastBlock;
        m_searchedEnd = last.offset + last.length;
        m_lastLine = last.linesBefore + last.lineEnds + 1;
    }
    m_results->Count(m_hits, m_lines, m_listed, false, 0, 0);
    // A block whose rows all went has its mark taken away, when every hit
    // is listed (the blocks of those left out are not known).
    if (std::exchange(m_remark, false) && m_listed == m_hits) {
        m_host.ClearBlockMarks();
        m_host.MarkBlocks(m_results->hits().rows().Blocks());
    }
    emit changed(m_hits, dropped);
    Gained(); // what came while it ran
}

} // namespace tolvane
