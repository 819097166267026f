// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/document.h"
#include "platform/common_dialog.h"
#include "platform/exit_hook.h"
#include "platform/launcher.h"
#include "platform/message_boxes.h"
#include "search/hit.h"
#include "search/save_results.h"
#include "search/search_job.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QSizeGrip;

namespace tolvane {

class BlockButtons;
class FindResults;
class FindWindow;
class RichTextBox;

// The main window: open a file, read it whole or block by block, save what is
// on view. Closing it removes the block files.
class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(SplitEnvironment env = SystemSplitEnvironment(), QWidget *parent = nullptr);
    ~frmMain() override;

    // Tests put scripted stand-ins in place of the real dialog and boxes.
    void setDialog(std::unique_ptr<CommonDialog> dialog) { m_dialog = std::move(dialog); }
    void setMessageBoxes(std::unique_ptr<MessageBoxes> boxes) { m_boxes = std::move(boxes); }
    void setLauncher(std::unique_ptr<Launcher> launcher) { m_launcher = std::move(launcher); }

    QString currentFile() const { return m_document.path(); }
    // The opened file, as this window shows it.
    const Document &document() const { return m_document; }

    void cmdOpenFile_Click();
    // Opens `path` as if it had been chosen in the Open dialog (command line, drop).
    void OpenPath(const QString &path);
    bool splitting() const { return m_document.splitting(); }
    // The blocks of the opened file written so far.
    const BlockIndex &blockIndex() const { return m_document.index(); }
    // Runs on the splitting thread as each block is written, before the
    // window hears of it: tests hold a split there to act in the middle of it.
    void setBlockWrittenHook(std::function<void(const BlockEntry &)> hook)
    {
        m_document.setBlockWrittenHook(std::move(hook));
    }
    // How long a split runs before it shows its progress.
    void setProgressDelay(int ms) { m_progressDelayMs = ms; }
    void cmdLoadFile_Click(int index);
    void cmdSaveFile_Click();
    // Closes without asking about edits: the session or the process is ending.
    void EndNow();
    void cmdOption_Click();
    void cmdAbout_Click();
    void cmdWebLink_Click();

    // Finding (Ctrl+F, F3, Shift+F3), going to a line (Ctrl+G) and stepping
    // between blocks (Ctrl+PgDn, Ctrl+PgUp).
    void ShowFind();
    void FindNext();
    void FindPrevious();
    void FindAll();
    void StopSearch();
    // Stops the search and drops what it found: another file is opened.
    void ForgetSearch();
    bool searching() const { return m_document.searching(); }
    FindWindow *findWindow() const { return m_find; }
    FindResults *findResults() const { return m_results; }
    void ShowHit(const Hit &hit);
    void ShowGoToLine();
    // Goes to the line typed; false (and told why) when there is no such line.
    bool GoToLine(const QString &typed);
    void ShowNextBlock();
    void ShowPreviousBlock();

    // Following a growing file (Ctrl+T): on and off for the opened file.
    void ToggleFollowing();
    bool following() const { return m_document.following(); }

signals:
    // Every text the status line shows, as it is shown.
    void statusChanged(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // Stops the split and clears this window's blocks; runs once.
    void Form_Unload();

private:
    void CreateControls();
    // The keys and the signals of finding, going to a line and stepping between blocks.
    void ConnectFinding();
    // Edits on view are saved or given up as the user says; false: keep them.
    bool MayReplaceView();
    bool SaveView();
    void Form_Load();
    // Forgets the file open and its search, before another is opened.
    void ForgetFile();
    // `keepEdits`: a view that holds edits is left as it is (the file is
    // opened again by itself, not by the user).
    void OpenFile(const QString &path, bool keepEdits = false);
    void SplitStarted(qint64 length);
    void BlocksReady();
    void SplitProgressed(qint64 done, qint64 total);
    void SplitFinished(const SplitOutcome &outcome);
    void UnpackFinished(const SplitOutcome &outcome);
    // The status line's usual text; following adds to it.
    void SetStatus(const QString &text);
    void ShowStatus();
    void ConnectFollowing();
    void FollowedBlocksGrew(const std::vector<BlockEntry> &blocks);
    void FollowedTextGrew(const QByteArray &bytes);
    void FollowEnded(const FollowOutcome &outcome);
    // Whether the view shows the end of the text taken so far.
    bool ViewAtEnd() const;
    // Shows the last block, at its end.
    void ShowLastBlockEnd();
    // The same, for a view read at its end as new blocks come: at once, or
    // when it last moved on a little while ago, then.
    void MoveOnSoon();
    void StartSearch(SearchRequest::Kind kind);
    // Saves the lines listed in 查找结果 to a file the user chooses.
    void SaveResults();
    void SaveFinished(const SaveSummary &summary, const QString &path, bool partial);
    // Marks every hit listed that lies in the text on view (none when the
    // list is closed or empty).
    void MarkHitsOnView();
    void SearchProgressed(const SearchBatch &batch);
    void SearchFinished(const SearchSummary &summary);
    TextPosition ViewPosition(bool selectionEnd) const;
    void SelectWhenShown(const std::function<void()> &select);
    // Shows block `block` unless it is on view; whether it is on view now.
    bool ShowBlock(std::int64_t block);
    std::int64_t LineCount() const;
    void PlaceStatusBar();

    SplitEnvironment m_env;
    std::unique_ptr<CommonDialog> m_dialog;
    std::unique_ptr<MessageBoxes> m_boxes;
    std::unique_ptr<Launcher> m_launcher;
    Document m_document;
    ExitHook m_atExit; // the blocks are cleared even when the program ends with exit()
    SearchRequest::Kind m_searchKind = SearchRequest::All;
    QString m_searchPattern;
    std::optional<TextPosition> m_lastShown; // the hit last selected by a search
    // The search listed in 查找结果, to read and save its rows.
    std::optional<Matcher> m_listMatcher;
    QByteArray m_listText;         // the text searched, for a file shown whole
    QString m_statusBeforeWrap;    // the status line before a step wrapped around
    std::int64_t m_waitingFor = 0; // the block a step waits for the split to write
    QMetaObject::Connection m_whenShown;
    QString m_sizeLine;
    QString m_statusText;
    QString m_followNote;            // what following found, after the status text
    std::int64_t m_knownBlocks = 0;  // blocks the window has heard of
    bool m_showEndWhenSplit = false; // opened again while the user read its end
    QElapsedTimer m_movedOn;         // since the view last moved on to a new block
    bool m_moveOnQueued = false;
    // The view reads the newest block at its end (the newest whose button is
    // made): it goes on to the next as they come.
    bool m_chasing = false;
    QElapsedTimer m_splitClock;
    bool m_centred = false;
    bool m_unloaded = false;
    bool m_endNow = false;
    int m_progressDelayMs = 300;

    QLabel *Image1 = nullptr;
    QPushButton *cmdLoadFile0 = nullptr;
    BlockButtons *cmdLoadFile = nullptr;
    RichTextBox *txtBox = nullptr;
    QPushButton *cmdOpenFile = nullptr;
    QPushButton *cmdSaveFile = nullptr;
    QPushButton *cmdOption = nullptr;
    QPushButton *cmdAbout = nullptr;
    QPushButton *cmdWebLink = nullptr;
    QPushButton *cmdCancel = nullptr;
    QWidget *Picture1 = nullptr;
    QLabel *lblState = nullptr;
    QSizeGrip *Label1 = nullptr;
    FindWindow *m_find = nullptr;
    FindResults *m_results = nullptr;
};

} // namespace tolvane
