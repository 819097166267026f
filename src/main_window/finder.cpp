// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/finder.h"

#include "base/error.h"
#include "block_store/block_index.h"
#include "document/document.h"
#include "main_window/status_line.h"
#include "search/hit.h"
#include "search/hit_rows.h"
#include "search/matcher.h"
#include "search/save_results.h"
#include "search/search_job.h"
#include "tool_windows/find_results.h"
#include "tool_windows/find_window.h"
#include "tool_windows/finder_host.h"
#include "tool_windows/hit_marks.h"
#include "tool_windows/list_growth.h"
#include "tool_windows/search_messages.h"
#include "tool_windows/search_tool_window.h"
#include "view/rich_text_box.h"

#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Marks drawn in the block on view, at most: its rows are read to draw them.
constexpr std::int64_t MostMarked = 200000;

} // namespace

// The list growth and hit mark helpers are made as children of this object. The document's search,
// split and encoding signals are tied here to the find and results windows.
Finder::Finder(Document &document, FinderHost &host, StatusLine &status)
    : QObject(host.owner()), m_document(document), m_host(host), m_status(status),
      m_growth(new ListGrowth(document, host, this)), m_marks(new HitMarks(host, this))
{
    // Runs when the listed hits change after a search: it keeps the whole text the growth now
    // holds, and redraws the marks when the block on view is affected. It also clears a not found
    // message once hits turn up.
    connect(m_growth, &ListGrowth::changed, this, [this](qint64 hits, bool onView) {
        if (m_document.whole())
            m_listText = m_growth->wholeText();
        if (onView)
            MarkHitsOnView();
        // Not found so far, found now.
        if (hits > 0 && m_find && m_find->message() == NotFoundMessage(m_listPattern))
            m_find->setMessage(QString());
    });
    connect(&m_document, &Document::searchProgressed, this, &Finder::SearchProgressed);
    connect(&m_document, &Document::searchFinished, this, &Finder::SearchFinished);
    // A block that could not be searched is reported in the find window's message line.
    connect(&m_document, &Document::searchBlockFailed, this,
            [this](qint64 block, const Error &error) {
                m_find->setMessage(BlockSkippedMessage(block, error));
            });
    // The wrap note is told whether the search was a 查找下一个 step.
    connect(&m_document, &Document::searchWrapped, this,
            [this] { m_status.ShowWrapped(m_kind == SearchRequest::Next); });
    // The part cut so far ends where the last indexed block ends, its offset plus its length, or
    // at 0 with no blocks. For example, a last block at offset 1000 with length 500 gives 1500 of
    // the file's length.
    connect(&m_document, &Document::searchWaiting, this, [this](qint64 block) {
        const BlockIndex &index = m_document.index();
        const std::int64_t done = index.Count() > 0 ? index.Block(index.Count()).offset +
                                                          index.Block(index.Count()).length
                                                    : 0;
        WaitingFor(block, done, m_document.length());
    });
    // A file that becomes blocks is listed again; a new cut or a new encoding makes earlier hits
    // and places meaningless, so they are forgotten.
    connect(&m_document, &Document::becameBlocks, this, &Finder::Relist);
    connect(&m_document, &Document::cutAgain, this, &Finder::ForgetSearch);
    connect(&m_document, &Document::encodingChosen, this, &Finder::ForgetSearch);
    // Split progress refreshes the waiting message only while a search is still waiting for a
    // block.
    connect(&m_document, &Document::splitProgressed, this, [this](qint64 done, qint64 total) {
        if (m_waitingFor > 0 && m_find && searching())
            WaitingFor(m_waitingFor, done, total);
    });
}

bool Finder::searching() const
{
    return m_document.searching();
}

// Remembers the awaited block, so split progress can update this message and StopSearch or
// SearchFinished can clear it.
void Finder::WaitingFor(std::int64_t block, std::int64_t done, std::int64_t total)
{
    m_waitingFor = block;
    m_find->setMessage(WaitingForBlockMessage(block, done, total));
}

// The find window is made on first use and placed 8 pixels to the right of the main window's top
// right corner. Later calls only refill its text and bring it forward.
void Finder::ShowFind()
{
    if (!m_find) {
        QWidget *owner = m_host.owner();
        m_find = new FindWindow(owner);
        connect(m_find, &FindWindow::findNext, this, &Finder::FindNext);
        connect(m_find, &FindWindow::findPrevious, this, &Finder::FindPrevious);
        connect(m_find, &FindWindow::findAll, this, &Finder::FindAll);
        connect(m_find, &FindWindow::cancelRequested, this, &Finder::StopSearch);
        m_find->adjustSize();
        PlaceBeside(m_find, owner->frameGeometry().topRight() + QPoint(8, 0));
    }
    // What the user selected on one line is what they most likely look for;
    // a hit selected by the last search is not (it would replace an expression).
    const QString selected = m_host.SelectedText();
    // The selection's place, as 查找上一个 would start from it, is compared with the last hit shown.
    const bool lastHit = m_lastShown && m_host.SelectionPlace(false) == *m_lastShown;
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator) && !lastHit)
        m_find->setText(selected);
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
    m_find->FocusText();
}

void Finder::FindNext()
{
    StartSearch(SearchRequest::Next);
}

void Finder::FindPrevious()
{
    StartSearch(SearchRequest::Previous);
}

void Finder::FindAll()
{
    StartSearch(SearchRequest::All);
}

// Also runs before every new search. It clears the waiting message and leaves both windows out of
// searching state. Only a 全部查找 that was really running ends its list as stopped and stops the list
// growing.
void Finder::StopSearch()
{
    const bool wasRunning = m_document.StopSearch();
    if (std::exchange(m_waitingFor, 0) > 0 && m_find)
        m_find->setMessage(QString());
    if (m_find)
        m_find->setSearching(false);
    if (m_results) {
        m_results->setSearching(false);
        if (wasRunning && m_kind == SearchRequest::All) {
            m_results->End(true, QString());
            m_growth->Stop(); // a list cut short does not go on
        }
    }
}

// Everything tied to the old blocks or encoding goes: the search, list growth, the last place
// shown, a save under way, the list's matcher and text, and the listed hits. MarkHitsOnView then
// redraws the marks from the emptied list.
void Finder::ForgetSearch()
{
    StopSearch();
    m_growth->Stop();
    m_lastShown.reset();
    m_document.StopSaving();
    m_listMatcher.reset();
    m_listText.clear();
    if (m_results)
        m_results->Clear(); // its hits are the last file's
    MarkHitsOnView();
    if (m_find)
        m_find->setMessage(QString());
}

// Stops any search and list growth before closing both windows.
void Finder::Close()
{
    StopSearch();
    m_growth->Stop();
    if (m_find)
        m_find->close();
    if (m_results)
        m_results->close();
}

// With no find window or no text yet, the user is only shown where to type. Otherwise the running
// search is stopped first, so a pattern that is rejected below leaves no old search going.
void Finder::StartSearch(SearchRequest::Kind kind)
{
    if (!m_find || m_find->text().isEmpty()) {
        ShowFind(); // nothing to find yet: where to type it
        return;
    }
    StopSearch();
    const QString pattern = m_find->text();
    if (!m_document.isOpen()) {
        m_find->setMessage(NothingOpenMessage());
        return;
    }
    // A pattern the matcher rejects is reported with its reason, and no search starts.
    const Result<Matcher> matcher = Matcher::Create(pattern, m_find->options());
    if (!matcher.ok()) {
        m_find->setMessage(matcher.error().reason);
        return;
    }
    m_find->setMessage(QString());

    QByteArray wholeText;
    if (m_document.whole()) {
        // The file's bytes are searched, as a block's are: the view does not
        // show all of them (a CR before a line end). All of it is loaded, for
        // a hit to be shown wherever it is.
        m_host.FinishLoading();
        const Result<QByteArray> bytes = m_document.ReadWholeBytes();
        // If the file cannot be read, its reason is shown and no search starts.
        if (!bytes.ok()) {
            m_find->setMessage(bytes.error().reason);
            return;
        }
        wholeText = bytes.value();
    }

    SearchRequest request;
    request.kind = kind;
    // 查找下一个 starts from SelectionPlace(true) and 查找上一个 from SelectionPlace(false); 全部查找 has no
    // start place. For example, an empty hit at column 4 selected last time makes 查找下一个 start at
    // column 5.
    if (kind == SearchRequest::Next) {
        request.from = m_host.SelectionPlace(true);
        // An empty hit selected last time is not found again.
        if (m_host.SelectedText().isEmpty() && m_lastShown && *m_lastShown == request.from)
            ++request.from.column;
    } else if (kind == SearchRequest::Previous) {
        request.from = m_host.SelectionPlace(false);
    }

    // The kind and pattern are kept for the signals that come later: the progress, finish and not
    // found handlers read them.
    m_kind = kind;
    m_pattern = pattern;
    m_find->setSearching(true);
    if (kind != SearchRequest::All)
        m_status.EndWrapped(); // a step that does not wrap leaves no word of the last one that did
    // The list is set up before the search starts, so the first progress batch finds the results
    // window ready.
    if (kind == SearchRequest::All)
        BeginList(pattern, m_find->options().invert, matcher.value(), wholeText);
    m_document.StartSearch(request, matcher.value(), wholeText);
}

// Clears the hit marks on the block buttons and makes the results window on first use, 8 pixels
// below the main window. It keeps the matcher, pattern, invert flag and text, which Relist, list
// growth and SaveResults reuse.
void Finder::BeginList(const QString &pattern, bool invert, const Matcher &matcher,
                       const QByteArray &wholeText)
{
    m_host.ClearBlockMarks();
    if (!m_results) {
        QWidget *owner = m_host.owner();
        m_results = new FindResults(owner);
        connect(m_results, &FindResults::hitActivated, this, &Finder::ShowHit);
        connect(m_results, &FindResults::cancelRequested, this, &Finder::StopSearch);
        connect(m_results, &FindResults::saveRequested, this, &Finder::SaveResults);
        // The list goes, and its marks with it; a save under way goes on.
        connect(m_results, &FindResults::closed, this, [this] {
            m_growth->Stop();
            m_marks->Stop();
            m_host.MarkText({});
        });
        PlaceBeside(m_results, owner->frameGeometry().bottomLeft() + QPoint(0, 8));
    }
    // A save of the previous list is stopped, since that list is being replaced.
    m_document.StopSaving();
    m_listMatcher = matcher;
    m_listPattern = pattern;
    m_listInvert = invert;
    m_listText = wholeText;
    m_growth->Watch(matcher, wholeText);
    m_results->setSaving(false);
    m_results->Begin(pattern, invert, m_document.ReadRows(matcher, wholeText));
    m_results->setSearching(true);
    m_results->show();
    m_results->raise();
    MarkHitsOnView(); // the last search's marks go
}

// When the document becomes blocks, a list still on view is searched again with the same matcher,
// this time over the blocks with no whole text. With no list on view, only the last place and the
// growth go.
void Finder::Relist()
{
    m_lastShown.reset(); // a place in the text shown whole
    m_growth->Stop();    // it went on with the text shown whole
    if (!m_listMatcher || !m_results || !m_results->isVisible())
        return;
    StopSearch();
    const Matcher matcher = *m_listMatcher;
    m_kind = SearchRequest::All;
    m_pattern = m_listPattern;
    if (m_find)
        m_find->setSearching(true);
    BeginList(m_listPattern, m_listInvert, matcher, {});
    SearchRequest request;
    request.kind = SearchRequest::All;
    m_document.StartSearch(request, matcher, {});
}

// Only 全部查找 feeds the list. Each batch's rows are added and its blocks marked on their buttons,
// and the view's marks are redrawn only when a row belongs to the block on view. The block total
// passed on is at least 1.
void Finder::SearchProgressed(const SearchBatch &batch)
{
    if (m_kind != SearchRequest::All || !m_results)
        return;
    m_results->Add(batch.rows);
    m_host.MarkBlocks(batch.blocksWithHits);
    const std::int64_t onView = m_host.BlockOnView();
    if (std::any_of(batch.rows.begin(), batch.rows.end(),
                    [onView](const BlockRows &rows) { return rows.block == onView; }))
        MarkHitsOnView();
    m_results->Count(batch.hitCount, batch.linesWithHits, m_results->hits().rowCount(), true,
                     batch.blocksSearched, std::max<qint64>(m_document.index().Count(), 1));
}

// A failure message takes the find window's message line. For 全部查找 the counts are final, and the
// list goes on growing only if the search ended normally and the window is still open.
void Finder::SearchFinished(const SearchSummary &summary)
{
    m_find->setSearching(false);
    if (std::exchange(m_waitingFor, 0) > 0)
        m_find->setMessage(QString());
    const QString failure = summary.failure ? SearchFailureMessage(*summary.failure) : QString();
    if (summary.failure)
        m_find->setMessage(failure);
    if (m_kind == SearchRequest::All) {
        m_results->setSearching(false);
        m_results->Count(summary.hitCount, summary.linesWithHits, summary.listed, false, 0, 0);
        m_results->End(summary.stopped, failure);
        if (summary.hitCount == 0 && !summary.failure && !summary.stopped)
            m_find->setMessage(NotFoundMessage(m_pattern));
        if (!summary.stopped && !summary.failure && m_results->isVisible())
            m_growth->Begin(*m_results, summary);
        else
            m_growth->Stop();
        return;
    }
    // A step search selects its hit, or reports not found in both the find window and the status
    // line, unless the search failed or was stopped.
    if (summary.found) {
        ShowHit(*summary.found);
    } else if (!summary.failure && !summary.stopped) {
        const QString text = NotFoundMessage(m_pattern);
        m_find->setMessage(text);
        m_status.setText(text);
    }
}

// Needs a list with rows and its matcher; a cancelled file choice does nothing.
void Finder::SaveResults()
{
    if (!m_results || !m_listMatcher || m_results->hits().rowCount() == 0)
        return;
    const QString path = m_host.ChooseSaveFile(QStringLiteral("保存结果"));
    if (path.isEmpty())
        return;
    // A search still running: what is listed now is saved, and the user told so.
    const bool partial = searching() && m_kind == SearchRequest::All;
    const HitRows rows = m_results->hits().rows();
    // The rows are saved with the list's own matcher and text, which they came from, not with the
    // find window's current text.
    SaveResultsJob *job = m_document.SaveRows(*m_listMatcher, m_listText, rows, path);
    m_results->setSaving(true);
    m_results->setSaveMessage(SavingMessage(0, rows.size()));
    // Each progress report replaces the save message with the lines done out of the total.
    connect(job, &SaveResultsJob::progressed, this, [this](qint64 done, qint64 total) {
        m_results->setSaveMessage(SavingMessage(done, total));
    });
    // The path and partial flag are captured, so the finish message names the file and says
    // whether the list was still incomplete.
    connect(job, &SaveResultsJob::finished, this,
            [this, path, partial](const SaveSummary &summary) {
                SaveFinished(summary, path, partial);
            });
}

// A failure clears the save line and warns the user; a stopped save leaves the line empty;
// otherwise it reports the lines saved.
void Finder::SaveFinished(const SaveSummary &summary, const QString &path, bool partial)
{
    m_results->setSaving(false);
    if (summary.failure) {
        m_results->setSaveMessage(QString());
        m_host.Warn(SaveFailedMessage(path, *summary.failure), QStringLiteral("保存结果"));
        return;
    }
    m_results->setSaveMessage(summary.stopped ? QString()
                                              : SavedMessage(summary.lines, path, partial));
}

// With no list on view or no document open, marking stops and the view's text marks are cleared.
// Otherwise the listed rows of the block on view are marked, up to MostMarked of them: 350000 rows
// mark the first 200000.
void Finder::MarkHitsOnView()
{
    if (!m_results || !m_results->isVisible() || !m_document.isOpen()) {
        m_marks->Stop();
        m_host.MarkText({});
        return;
    }
    const HitRows::Span span = m_results->hits().rows().RowsOf(m_host.BlockOnView());
    m_marks->Mark(m_results->hits(), span.first, std::min(span.count, MostMarked));
}

// Nothing is selected if the block cannot be shown. The hit becomes m_lastShown only once it is
// selected; ShowFind and StartSearch check it so that it is not taken as the text to find or found
// again.
void Finder::ShowHit(const Hit &hit)
{
    if (!m_host.ShowBlock(hit.at.block))
        return;
    m_host.SelectWhenShown(RichTextBox::Place{hit.at.line, hit.at.column}, hit.length,
                           [this, at = hit.at] { m_lastShown = at; });
}

} // namespace tolvane
