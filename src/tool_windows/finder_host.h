// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/hit.h"
#include "view/rich_text_box.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace tolvane {

// What finding asks of the window: the text on view and its selection, the
// marks on it and on the block buttons, a file name to save to, a warning.
class FinderHost {
public:
    // The window the find windows belong to.
    virtual QWidget *owner() const = 0;
    // Where the selection on view starts (or ends), in the file's blocks.
    virtual TextPosition SelectionPlace(bool end) const = 0;
    virtual QString SelectedText() const = 0;
    // Shows block `block` unless it is on view; false when it could not be
    // (the user was told why). Block 0 is a file shown whole.
    virtual bool ShowBlock(std::int64_t block) = 0;
    // Selects `length` characters at `at` once the text on view is loaded
    // that far, then calls `selected`.
    virtual void SelectWhenShown(RichTextBox::Place at, std::int64_t length,
                                 std::function<void()> selected) = 0;
    // A file shown whole is loaded to its end.
    virtual void FinishLoading() = 0;
    // The block on view; 0 for a file shown whole.
    virtual std::int64_t BlockOnView() const = 0;
    virtual void MarkText(std::vector<RichTextBox::Highlight> marks) = 0;
    virtual void MarkBlocks(const std::vector<std::int64_t> &blocks) = 0;
    virtual void ClearBlockMarks() = 0;
    // The file the user chose to save to, under `title`; empty: cancelled.
    virtual QString ChooseSaveFile(const QString &title) = 0;
    virtual void Warn(const QString &text, const QString &title) = 0;

protected:
    ~FinderHost() = default;
};

} // namespace tolvane
