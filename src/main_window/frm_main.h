// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/document.h"
#include "main_window/prompts.h"
#include "platform/exit_hook.h"
#include "platform/launcher.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSizeGrip;

namespace tolvane {

class BlockButtons;
class Finder;
class FollowView;
class RichTextBox;
class StatusLine;
class TextOnView;
class WriteBackView;

// The main window: open a file, read it whole or block by block, save what is on
// view. Closing it removes the block files. The rest are parts that it wires up.
class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(SplitEnvironment env = SystemSplitEnvironment(), QWidget *parent = nullptr);
    ~frmMain() override;

    // Tests put scripted stand-ins in place of the real dialog, boxes and launcher.
    void setDialog(std::unique_ptr<CommonDialog> d) { m_prompts.dialog = std::move(d); }
    void setMessageBoxes(std::unique_ptr<MessageBoxes> b) { m_prompts.boxes = std::move(b); }
    void setLauncher(std::unique_ptr<Launcher> l) { m_launcher = std::move(l); }

    QString currentFile() const { return m_document.path(); }
    // The opened file, as this window shows it.
    const Document &document() const { return m_document; }
    bool splitting() const { return m_document.splitting(); }
    // The blocks written so far.
    const BlockIndex &blockIndex() const { return m_document.index(); }
    // Runs on the splitting thread as each block is written: tests hold a split there.
    void setBlockWrittenHook(std::function<void(const BlockEntry &)> hook)
    {
        m_document.setBlockWrittenHook(std::move(hook));
    }
    // How long a split runs before it shows its progress.
    void setProgressDelay(int ms);

    Finder &finder() const { return *m_finder; }
    TextOnView &onView() const { return *m_onView; }
    FollowView &follower() const { return *m_follow; }

    void cmdOpenFile_Click();
    // Opens `path` as if it had been chosen in the Open dialog (command line, drop).
    void OpenPath(const QString &path);
    void cmdLoadFile_Click(int index);
    void cmdSaveFile_Click();
    // Closes without asking about edits: the session or the process is ending.
    void EndNow();
    void cmdOption_Click();
    void cmdAbout_Click();
    void cmdWebLink_Click();

signals:
    // Every text the status line shows, as it is shown.
    void statusChanged(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void Form_Unload(); // stops the split and clears this window's blocks; runs once

private:
    void CreateControls();
    void CreateParts();
    void Form_Load();
    void ForgetFile(); // before another file is opened
    // `keepEdits`: a view that holds edits is left as it is (the file is
    // opened again by itself, not by the user).
    void OpenFile(const QString &path, bool keepEdits = false);
    void SplitFinished(const SplitOutcome &outcome);
    void ShowStatus(const QString &text);

    SplitEnvironment m_env;
    Prompts m_prompts;
    std::unique_ptr<Launcher> m_launcher;
    Document m_document;
    ExitHook m_atExit; // the blocks are cleared even when the program ends with exit()
    StatusLine *m_status = nullptr;
    TextOnView *m_onView = nullptr;
    Finder *m_finder = nullptr;
    FollowView *m_follow = nullptr;
    WriteBackView *m_writeBack = nullptr;
    bool m_centred = false;
    bool m_unloaded = false;
    bool m_endNow = false;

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
};

} // namespace tolvane
