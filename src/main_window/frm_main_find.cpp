// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's finding, going to a line and stepping between blocks.
#include "base/error.h"
#include "block_store/block_index.h"
#include "document/document.h"
#include "document/line_place.h"
#include "main_window/block_buttons.h"
#include "main_window/file_choice.h"
#include "main_window/find_results.h"
#include "main_window/find_window.h"
#include "main_window/frm_main.h"
#include "main_window/go_to_line.h"
#include "main_window/search_messages.h"
#include "platform/message_boxes.h"
#include "search/hit.h"
#include "search/hit_rows.h"
#include "search/matcher.h"
#include "search/save_results.h"
#include "search/search_job.h"
#include "view/rich_text_box.h"

#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Marks drawn in the block on view, at most: its rows are read to draw them.
constexpr std::int64_t MostMarked = 200000;

// Moves a tool window to `where`, or as near as keeps it whole on the screen.
void PlaceBeside(QWidget *tool, QPoint where)
{
    // A tool with no owner gets no screen here, so it is moved to `where` as given, with no
    // clamping.
    QWidget *owner = tool->parentWidget();
    const QScreen *screen = owner ? owner->screen() : nullptr;
    if (screen) {
        // The available geometry leaves out the screen's taskbars and docks. QRect::right() is
        // left + width - 1, so the bound below keeps the tool's last column on the screen.
        const QRect room = screen->availableGeometry();
        QSize size = tool->frameGeometry().size();
        // A widget that has never been shown reports its frame size as its bare size, so the
        // owner's frame margins stand in for its own. For example, an owner of 800x600 inside an
        // 816x639 frame adds 16x39.
        if (!tool->isVisible() && owner->isVisible()) {
            // Not yet shown, it has no frame: it will get one like its owner's.
            size += owner->frameGeometry().size() - owner->size();
        }
        where.setX(
            std::clamp(where.x(), room.left(), std::max(room.left(), room.right() - size.width())));
        where.setY(
            std::clamp(where.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    }
    tool->move(where);
}

} // namespace

// Each call adds new QShortcut objects and connections, so this runs once per window.
void frmMain::ConnectFinding()
{
    // Each shortcut is a child of the window, so Qt deletes it with the window. It fires only
    // while the window or one of its children has focus.
    const auto shortcut = [this](const QKeySequence &keys, void (frmMain::*action)()) {
        auto *key = new QShortcut(keys, this);
        connect(key, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &frmMain::ShowFind);
    shortcut(QKeySequence(Qt::Key_F3), &frmMain::FindNext);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &frmMain::FindPrevious);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), &frmMain::ShowGoToLine);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), &frmMain::ShowNextBlock);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), &frmMain::ShowPreviousBlock);

    connect(&m_document, &Document::searchProgressed, this, &frmMain::SearchProgressed);
    connect(&m_document, &Document::searchFinished, this, &frmMain::SearchFinished);
    // The search goes on past a block it could not read; the skip is only reported in the find
    // window.
    connect(&m_document, &Document::searchBlockFailed, this,
            [this](qint64 block, const Error &error) {
                m_find->setMessage(BlockSkippedMessage(block, error));
            });
    // Only the status from before the first wrap is kept, so later wraps do not overwrite it.
    // StartSearch puts it back when a step does not wrap.
    connect(&m_document, &Document::searchWrapped, this, [this] {
        if (m_statusBeforeWrap.isEmpty())
            m_statusBeforeWrap = m_statusText;
        SetStatus(WrappedMessage(m_searchKind == SearchRequest::Next));
    });
    // The search has reached a block that the split has not written yet. `done` is the end of the
    // last block written, counted in bytes. For example, a last block at offset 8000000 of length
    // 1000000 gives 9000000.
    connect(&m_document, &Document::searchWaiting, this, [this](qint64 block) {
        m_waitingFor = block;
        const BlockIndex &index = m_document.index();
        const std::int64_t done = index.Count() > 0 ? index.Block(index.Count()).offset +
                                                          index.Block(index.Count()).length
                                                    : 0;
        m_find->setMessage(WaitingForBlockMessage(block, done, m_document.length()));
    });
    // Split progress updates the waiting message only while a wait is pending. m_waitingFor is 0
    // when there is none.
    connect(&m_document, &Document::splitProgressed, this, [this](qint64 done, qint64 total) {
        if (m_waitingFor > 0 && m_find && searching())
            m_find->setMessage(WaitingForBlockMessage(m_waitingFor, done, total));
    });
}

void frmMain::ShowFind()
{
    // The find window is made once, on first use, as a child of this window, and placed 8 pixels
    // right of the frame's top-right corner.
    if (!m_find) {
        m_find = new FindWindow(this);
        connect(m_find, &FindWindow::findNext, this, &frmMain::FindNext);
        connect(m_find, &FindWindow::findPrevious, this, &frmMain::FindPrevious);
        connect(m_find, &FindWindow::findAll, this, &frmMain::FindAll);
        connect(m_find, &FindWindow::cancelRequested, this, &frmMain::StopSearch);
        m_find->adjustSize();
        PlaceBeside(m_find, frameGeometry().topRight() + QPoint(8, 0));
    }
    // What the user selected on one line is what they most likely look for;
    // a hit selected by the last search is not (it would replace an expression).
    const QString selected = txtBox->textCursor().selectedText();
    // This is true when the selection starts where the last hit that was shown starts.
    const bool lastHit = m_lastShown && ViewPosition(false) == *m_lastShown;
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator) && !lastHit)
        m_find->setText(selected);
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
    // The text box is looked up by its object name; if none has that name, focus stays where
    // show() left it.
    if (QWidget *text = m_find->findChild<QWidget *>(QStringLiteral("txtFind")))
        text->setFocus();
}

void frmMain::FindNext()
{
    StartSearch(SearchRequest::Next);
}

void frmMain::FindPrevious()
{
    StartSearch(SearchRequest::Previous);
}

void frmMain::FindAll()
{
    StartSearch(SearchRequest::All);
}

// m_document.StopSearch() tells whether a search was running. Only a Find All that was running has
// its list ended as stopped.
void frmMain::StopSearch()
{
    const bool wasRunning = m_document.StopSearch();
    // std::exchange clears the wait and tells whether there was one, so the waiting message is
    // cleared only then.
    if (std::exchange(m_waitingFor, 0) > 0 && m_find)
        m_find->setMessage(QString());
    if (m_find)
        m_find->setSearching(false);
    if (m_results) {
        m_results->setSearching(false);
        if (wasRunning && m_searchKind == SearchRequest::All)
            m_results->End(true, QString());
    }
}

// This is called when the file goes. Once the results are cleared, MarkHitsOnView finds no rows
// and removes the marks from the view.
void frmMain::ForgetSearch()
{
    StopSearch();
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

TextPosition frmMain::ViewPosition(bool selectionEnd) const
{
    if (!m_document.whole() && m_document.shown() == 0)
        return TextPosition{1, 0, 0}; // no block on view yet: from the start
    const QTextCursor cursor = txtBox->textCursor();
    const RichTextBox::Place place =
        txtBox->PlaceOf(selectionEnd ? cursor.selectionEnd() : cursor.selectionStart());
    return TextPosition{m_document.shown(), place.line, place.column};
}

void frmMain::StartSearch(SearchRequest::Kind kind)
{
    if (!m_find || m_find->text().isEmpty()) {
        ShowFind(); // nothing to find yet: where to type it
        return;
    }
    // Any running search is stopped first, so the batches of two searches never mix in the list.
    StopSearch();
    const QString pattern = m_find->text();
    if (!m_document.isOpen()) {
        m_find->setMessage(NothingOpenMessage());
        return;
    }
    // A pattern that cannot be compiled goes no further; its reason is shown in the find window.
    const Result<Matcher> matcher = Matcher::Create(pattern, m_find->options());
    if (!matcher.ok()) {
        m_find->setMessage(matcher.error().reason);
        return;
    }
    m_find->setMessage(QString());

    // wholeText stays empty in block view, where the document reads the blocks itself.
    QByteArray wholeText;
    if (m_document.whole()) {
        // The file's bytes are searched, as a block's are: the view does not
        // show all of them (a CR before a line end). All of it is loaded, for
        // a hit to be shown wherever it is.
        txtBox->FinishLoading();
        const Result<QByteArray> bytes = m_document.ReadWholeBytes();
        if (!bytes.ok()) {
            m_find->setMessage(bytes.error().reason);
            return;
        }
        wholeText = bytes.value();
    }

    SearchRequest request;
    request.kind = kind;
    if (kind == SearchRequest::Next) {
        // Find Next starts at the selection's end, so the hit already selected is not found again.
        // Find Previous starts at its start.
        request.from = ViewPosition(true);
        // An empty hit selected last time is not found again.
        const QTextCursor cursor = txtBox->textCursor();
        if (!cursor.hasSelection() && m_lastShown && *m_lastShown == request.from)
            ++request.from.column;
    } else if (kind == SearchRequest::Previous) {
        request.from = ViewPosition(false);
    }

    m_searchKind = kind;
    m_searchPattern = pattern;
    m_find->setSearching(true);
    if (kind != SearchRequest::All && !m_statusBeforeWrap.isEmpty()) {
        // A step that does not wrap leaves no word of the last one that did.
        if (m_statusText == WrappedMessage(true) || m_statusText == WrappedMessage(false))
            SetStatus(m_statusBeforeWrap);
        m_statusBeforeWrap.clear();
    }
    // Find All clears the block buttons' hit marks and makes the result list once. It keeps the
    // matcher and the text, because SaveResults needs them later, after the search is over.
    if (kind == SearchRequest::All) {
        cmdLoadFile->ClearHitMarks();
        if (!m_results) {
            m_results = new FindResults(this);
            connect(m_results, &FindResults::hitActivated, this, &frmMain::ShowHit);
            connect(m_results, &FindResults::cancelRequested, this, &frmMain::StopSearch);
            connect(m_results, &FindResults::saveRequested, this, &frmMain::SaveResults);
            // The list goes, and its marks with it; a save under way goes on.
            connect(m_results, &FindResults::closed, this, [this] { txtBox->SetHighlights({}); });
            PlaceBeside(m_results, frameGeometry().bottomLeft() + QPoint(0, 8));
        }
        m_document.StopSaving();
        m_listMatcher = matcher.value();
        m_listText = wholeText;
        m_results->setSaving(false);
        m_results->Begin(pattern, m_find->options().invert,
                         m_document.ReadRows(matcher.value(), wholeText));
        m_results->setSearching(true);
        m_results->show();
        m_results->raise();
        MarkHitsOnView(); // the last search's marks go
    }
    // The search starts last, once the list is ready to take its batches.
    m_document.StartSearch(request, matcher.value(), wholeText);
}

void frmMain::SearchProgressed(const SearchBatch &batch)
{
    // Only a Find All fills the list; Next and Previous give just one hit, in SearchFinished.
    if (m_searchKind != SearchRequest::All || !m_results)
        return;
    m_results->Add(batch.rows);
    cmdLoadFile->MarkHits(batch.blocksWithHits);
    // The whole-file view counts as block 0, as the rows of its hits do.
    const std::int64_t onView = m_document.whole() ? 0 : m_document.shown();
    if (std::any_of(batch.rows.begin(), batch.rows.end(),
                    [onView](const BlockRows &rows) { return rows.block == onView; }))
        MarkHitsOnView();
    // The block total is at least 1, even before the split has written any block.
    m_results->Count(batch.hitCount, batch.linesWithHits, m_results->hits().rowCount(), true,
                     batch.blocksSearched, std::max<qint64>(m_document.index().Count(), 1));
}

void frmMain::SearchFinished(const SearchSummary &summary)
{
    m_find->setSearching(false);
    if (std::exchange(m_waitingFor, 0) > 0)
        m_find->setMessage(QString());
    const QString failure = summary.failure ? SearchFailureMessage(*summary.failure) : QString();
    if (summary.failure)
        m_find->setMessage(failure);
    // For Find All, a failure is passed to the list as well. Only a search that ran to its end
    // with no hits says that nothing was found.
    if (m_searchKind == SearchRequest::All) {
        m_results->setSearching(false);
        m_results->Count(summary.hitCount, summary.linesWithHits, summary.listed, false, 0, 0);
        m_results->End(summary.stopped, failure);
        if (summary.hitCount == 0 && !summary.failure && !summary.stopped)
            m_find->setMessage(NotFoundMessage(m_searchPattern));
        return;
    }
    // A step that found nothing because it failed or was stopped shows no "not found" message.
    if (summary.found) {
        ShowHit(*summary.found);
    } else if (!summary.failure && !summary.stopped) {
        const QString text = NotFoundMessage(m_searchPattern);
        m_find->setMessage(text);
        SetStatus(text);
    }
}

void frmMain::SaveResults()
{
    if (!m_results || !m_listMatcher || m_results->hits().rowCount() == 0)
        return;
    const QString path = ChooseFileToSave(*m_dialog, QStringLiteral("保存结果"));
    if (path.isEmpty())
        return;
    // A search still running: what is listed now is saved, and the user told so.
    const bool partial = searching() && m_searchKind == SearchRequest::All;
    const HitRows rows = m_results->hits().rows();
    // The rows are taken at this moment; rows that a running search adds later are not in this
    // save.
    SaveResultsJob *job = m_document.SaveRows(*m_listMatcher, m_listText, rows, path);
    m_results->setSaving(true);
    m_results->setSaveMessage(SavingMessage(0, rows.size()));
    connect(job, &SaveResultsJob::progressed, this, [this](qint64 done, qint64 total) {
        m_results->setSaveMessage(SavingMessage(done, total));
    });
    connect(job, &SaveResultsJob::finished, this,
            [this, path, partial](const SaveSummary &summary) {
                SaveFinished(summary, path, partial);
            });
}

void frmMain::SaveFinished(const SaveSummary &summary, const QString &path, bool partial)
{
    m_results->setSaving(false);
    // A failed save clears the progress message and warns in a box. A stopped save leaves no
    // message.
    if (summary.failure) {
        m_results->setSaveMessage(QString());
        m_boxes->warning(SaveFailedMessage(path, *summary.failure), QStringLiteral("保存结果"));
        return;
    }
    m_results->setSaveMessage(summary.stopped ? QString()
                                              : SavedMessage(summary.lines, path, partial));
}

void frmMain::MarkHitsOnView()
{
    std::vector<RichTextBox::Highlight> marks;
    const std::int64_t onView = m_document.whole() ? 0 : m_document.shown();
    // Marks are drawn only while the list is on screen. An empty list, or a closed one, clears
    // them.
    if (m_results && m_results->isVisible() && m_document.isOpen()) {
        const HitRows::Span span = m_results->hits().rows().RowsOf(onView);
        // Only the first MostMarked hits of the block get a mark. For example, with 350000 hits,
        // the first 200000 are marked.
        const std::int64_t count = std::min(span.count, MostMarked);
        marks.reserve(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) {
            const Hit hit = m_results->hits().PlaceAt(span.first + i);
            if (hit.fileLine == 0)
                continue; // its block could not be read
            marks.push_back(RichTextBox::Highlight{{hit.at.line, hit.at.column}, hit.length});
        }
    }
    // SetHighlights is skipped when there is nothing to draw and nothing to remove.
    if (!marks.empty() || !txtBox->highlights().empty())
        txtBox->SetHighlights(std::move(marks));
}

void frmMain::SelectWhenShown(const std::function<void()> &select)
{
    // Only one pending selection is kept: a newer request drops the one still waiting for a load.
    disconnect(m_whenShown);
    if (!txtBox->loading()) {
        select();
        return;
    }
    // The connection is dropped before select() runs, so it fires only once.
    m_whenShown = connect(txtBox, &RichTextBox::loadFinished, this, [this, select] {
        disconnect(m_whenShown);
        select();
    });
}

bool frmMain::ShowBlock(std::int64_t block)
{
    if (m_document.shown() != block)
        cmdLoadFile_Click(static_cast<int>(block));
    // cmdLoadFile_Click can refuse to switch blocks, and then the block shown stays as it was.
    return m_document.shown() == block; // if not, the user was told why
}

void frmMain::ShowHit(const Hit &hit)
{
    // A hit in block 0 comes from the whole-file view, so no block is loaded for it.
    if (hit.at.block > 0 && !ShowBlock(hit.at.block))
        return;
    SelectWhenShown([this, hit] {
        txtBox->SelectAt(RichTextBox::Place{hit.at.line, hit.at.column}, hit.length);
        // m_lastShown is set only once the hit is selected. ShowFind and StartSearch compare
        // against it later.
        m_lastShown = hit.at;
    });
}

std::int64_t frmMain::LineCount() const
{
    if (!m_document.whole())
        return m_document.LineCount();
    // The whole view is loaded in full first, so it counts every line.
    txtBox->FinishLoading();
    // The empty line after a last line end is no line.
    const qint64 lines = txtBox->lineCount();
    // For example, "a\nb\n" gives 3 lines in the view, the last of them empty, so 2 are counted.
    return lines > 1 && txtBox->document()->lastBlock().text().isEmpty() ? lines - 1 : lines;
}

void frmMain::ShowGoToLine()
{
    if (!m_document.isOpen())
        return;
    // !splitting() tells the dialog whether the line count is final. The dialog deletes itself
    // once closed, and open() does not block.
    auto *dialog = new GoToLineDialog(LineCount(), !splitting(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { GoToLine(dialog->text()); });
    dialog->open();
}

bool frmMain::GoToLine(const QString &typed)
{
    const Result<std::int64_t> number = ParseLineNumber(typed, LineCount(), !splitting());
    if (!number.ok()) {
        m_boxes->warning(number.error().reason, QStringLiteral("转到行"));
        return false;
    }
    LinePlace place{0, number.value() - 1};
    if (!m_document.whole()) {
        // In block view, the document turns the file's line number into a block and a line within
        // that block.
        place = m_document.PlaceOfLine(number.value());
        if (!ShowBlock(place.block))
            return false;
    }
    SelectWhenShown([this, place] {
        // The whole line, as far as this block holds it.
        txtBox->SelectAt(RichTextBox::Place{place.line, 0}, std::int64_t{1} << 40);
    });
    return true;
}

void frmMain::ShowNextBlock()
{
    // Blocks are numbered from 1 up to the index's Count(); there is no step beyond the last block
    // written.
    const std::int64_t next = m_document.shown() + 1;
    if (next <= m_document.index().Count())
        cmdLoadFile_Click(static_cast<int>(next));
}

void frmMain::ShowPreviousBlock()
{
    const std::int64_t previous = m_document.shown() - 1;
    // Block 0 is never stepped to; it is not a block of the split.
    if (previous >= 1)
        cmdLoadFile_Click(static_cast<int>(previous));
}

} // namespace tolvane
