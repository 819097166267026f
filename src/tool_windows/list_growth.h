// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/matcher.h"
#include "search/search_job.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane {

class Document;
class FindResults;
class FinderHost;

// The list of a search of every hit goes on with a followed file, as
// tail -f | grep does: what the file gains is searched in the background,
// and the rows, the count line and the block marks grow with it. The last
// line searched may have been cut short by the writer: it is searched again
// with what followed, and its rows are replaced by what that finds.
class ListGrowth : public QObject {
    Q_OBJECT
public:
    ListGrowth(Document &document, FinderHost &host, QObject *parent);

    // A search of every hit begins, through `wholeText` for a file read
    // whole: what that file gains from now on is kept to go on with.
    void Watch(const Matcher &matcher, const QByteArray &wholeText);
    // That search went through all it was given; its rows are listed in
    // `results`, which go on from now on.
    void Begin(FindResults &results, const SearchSummary &summary);
    // The list grows no more: it closed, another search began, the file went.
    void Stop();
    // The bytes the rows of a file read whole are read from.
    const QByteArray &wholeText() const { return m_text; }

signals:
    // Rows came or went, the counts changed; `onView`: rows of the block on view.
    void changed(qint64 hits, bool onView);

private:
    enum class State { Off, Watching, Growing };

    // The file gained text: searched soon, or after the search under way.
    void Gained();
    bool Behind() const;
    void SearchGained();
    // What the search finds takes the place of the last line's rows, and the
    // rows are read from the text as it is now; whether rows of the block on
    // view went.
    bool Replace();
    void Progressed(const SearchBatch &batch);
    void Finished(const SearchSummary &summary);
    bool RowsOnView(const std::vector<BlockRows> &rows) const;

    Document &m_document;
    FinderHost &m_host;
    FindResults *m_results = nullptr;
    std::optional<Matcher> m_matcher;
    State m_state = State::Off;
    bool m_whole = false;
    QByteArray m_text;     // a file read whole: the bytes listed
    QByteArray m_appended; // and those it gained since
    // The bytes of the blocks gone through, and the last line gone through
    // (perhaps cut short), from 1.
    std::int64_t m_searchedEnd = 0;
    std::int64_t m_lastLine = 1;
    // The counts shown, and what of them is on the last line with a hit.
    std::int64_t m_hits = 0;
    std::int64_t m_lines = 0;
    std::int64_t m_listed = 0;
    LineTally m_tally;

    QPointer<SearchJob> m_job;
    bool m_queued = false;
    // The search under way: the bytes of a file read whole it goes through,
    // the line ends they add, and the rows it replaces once it tells its own.
    QByteArray m_searching;
    std::int64_t m_searchingLines = 0;
    std::int64_t m_drop = 0;
    bool m_replaced = true;
    bool m_remark = false; // a block lost all its rows: the marks are made again
};

} // namespace tolvane
