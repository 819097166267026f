// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/free_space.h"
#include "document/write_back.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

class Document;
class RichTextBox;
class StatusLine;
class TextOnView;
class WriteBackJob;
struct Prompts;

// Writing the edited block on view back into the opened file, in its place
// (写回原文件): asked for when a save would go onto the opened file itself,
// or by its own key. It runs in the background, its progress in the status
// line; then the blocks from it on are cut again from the new content, the
// view staying as it is. Its key is Ctrl+Shift+S on `owner`.
class WriteBackView : public QObject {
    Q_OBJECT
public:
    WriteBackView(Document &document, RichTextBox &view, TextOnView &onView, StatusLine &status,
                  Prompts &prompts, FreeSpaceQuery freeSpace, QWidget *owner);
    ~WriteBackView() override;

    // Whether a save to `target` would go onto the opened file, cut into
    // blocks, however `target` names it.
    bool IsOpenedFile(const QString &target) const;
    // A save chose the opened file: asks whether to write the block back
    // (and starts it) or to choose another name. True: choose another name.
    bool AskOnSave();
    // Writes the block on view back (Ctrl+Shift+S); a file read whole is
    // saved onto itself.
    void WriteBackShown();
    // Asks a write-back running to stop, without waiting: stopped, the file
    // stays as it was; asked once the file was being replaced, it is told
    // as written. False when none runs.
    bool Stop();
    // Esc: stops a write-back running, or else does `otherwise`.
    void StopOr(const std::function<void()> &otherwise)
    {
        if (!Stop())
            otherwise();
    }
    bool running() const { return m_job != nullptr; }

signals:
    // The file is whole again, with the block's new bytes in it; its blocks
    // are cut again next.
    void written();

private:
    void Start();
    void Progressed(qint64 done, qint64 total);
    void Finished(const Result<WriteBackWay> &outcome);
    // The block's new bytes are in the file: the blocks from it on are cut
    // again, and the view becomes the block on view as it is cut now.
    void TakeWritten(const WriteBackRequest &written);
    // The blocks cut again reached the one on view.
    void BlocksCut();
    // Why the block on view cannot be written back now; empty when it can.
    QString Refusal() const;

    Document &m_document;
    RichTextBox &m_view;
    TextOnView &m_onView;
    StatusLine &m_status;
    Prompts &m_prompts;
    const FreeSpaceQuery m_freeSpace;
    std::unique_ptr<WriteBackJob> m_job;
    std::int64_t m_block = 0;
    int m_revision = 0; // of the view's text when it was taken
    bool m_stopAsked = false;
    // The block on view once written back (or moved by one written back):
    // read again as it is cut now, once it is whole, unless edited meanwhile.
    std::int64_t m_reload = 0;
    // Where in the file the text on view stands, when that is not its block
    // as cut now: edited while a write-back moved or rewrote its bytes.
    struct Stands {
        QString path;
        std::int64_t block = 0;
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };
    std::optional<Stands> m_stands;
};

} // namespace tolvane
