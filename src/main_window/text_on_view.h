// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tool_windows/finder_host.h"

#include <QObject>

#include <cstdint>

namespace tolvane {

class BlockButtons;
class Document;
class WriteBackView;
struct Prompts;

// The text on view and the block buttons, as the window's parts see them:
// which block is shown, its edits, its selection, its marks, going to a
// line or to the next block.
class TextOnView : public QObject, public FinderHost {
    Q_OBJECT
public:
    TextOnView(Document &document, RichTextBox &view, BlockButtons &buttons, Prompts &prompts,
               QWidget *owner);

    // Shows block `index`, as its button does; the user says first what
    // becomes of edits on view.
    void Show(std::int64_t index);
    // Reads the block on view again, as it is cut now (it was written back),
    // its place on view kept as far as it reaches; what the view held goes.
    void Reload();
    // Loads the file open, read whole; false when it could not be (told).
    bool ShowWholeFile();
    // The same, for a compressed file's short text, unpacked.
    bool ShowWholeText();
    // Edits on view are saved or given up as the user says; false: keep them.
    bool MayReplace();
    // Saves the text on view to a file the user chooses; false: not saved
    // (or written back into the opened file, in the background).
    bool Save();
    // What saves onto the opened file itself.
    void setWriteBack(WriteBackView *writeBack) { m_writeBack = writeBack; }

    // Going to a line of the whole file (Ctrl+G): asks for it, and goes.
    void AskForLine();
    // Goes to the line typed; false (and told why) when there is no such line.
    bool GoToLine(const QString &typed);
    void ShowNextBlock();
    void ShowPreviousBlock();

    QWidget *owner() const override { return m_owner; }
    TextPosition SelectionPlace(bool end) const override;
    QString SelectedText() const override;
    bool ShowBlock(std::int64_t block) override;
    void SelectWhenShown(RichTextBox::Place at, std::int64_t length,
                         std::function<void()> selected) override;
    void FinishLoading() override;
    std::int64_t BlockOnView() const override;
    void MarkText(std::vector<RichTextBox::Highlight> marks) override;
    void MarkBlocks(const std::vector<std::int64_t> &blocks) override;
    void ClearBlockMarks() override;
    QString ChooseSaveFile(const QString &title) override;
    void Warn(const QString &text, const QString &title) override;

signals:
    // A block is asked for (by its button, a key, a hit), before it is shown.
    void blockChosen();
    // A block is on view, its text loading.
    void blockShown(std::int64_t block);

private:
    std::int64_t LineCount() const;
    // One button per block again, after the blocks were cut again into fewer.
    void FitButtons();

    Document &m_document;
    RichTextBox &m_view;
    BlockButtons &m_buttons;
    Prompts &m_prompts;
    QWidget *m_owner;
    WriteBackView *m_writeBack = nullptr;
    QMetaObject::Connection m_whenShown;
};

} // namespace tolvane
