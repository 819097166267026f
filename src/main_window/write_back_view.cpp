// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/write_back_view.h"

#include "base/error.h"
#include "block_store/block_index.h"
#include "block_store/free_space.h"
#include "document/document.h"
#include "document/write_back.h"
#include "document/write_back_job.h"
#include "main_window/display_path.h"
#include "main_window/prompts.h"
#include "main_window/status_line.h"
#include "main_window/text_on_view.h"
#include "platform/message_boxes.h"
#include "unpack/packing.h"
#include "view/rich_text_box.h"

#include <QByteArray>
#include <QKeySequence>
#include <QObject>
#include <QShortcut>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace tolvane {

// Connects saving, a shortcut and the document's cut to a write-back of the block on view;
// m_reload and m_stands carry what a finished write-back leaves for the next cut and the next
// write-back.
WriteBackView::WriteBackView(Document &document, RichTextBox &view, TextOnView &onView,
                             StatusLine &status, Prompts &prompts, FreeSpaceQuery freeSpace,
                             QWidget *owner)
    : QObject(owner), m_document(document), m_view(view), m_onView(onView), m_status(status),
      m_prompts(prompts), m_freeSpace(std::move(freeSpace))
{
    setObjectName(QStringLiteral("writeBack"));
    // Saving onto the opened file comes here.
    onView.setWriteBack(this);
    // Ctrl+Shift+S writes the block on view back into the opened file, passing the same refusals
    // and questions as a save chosen onto that file.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), owner),
            &QShortcut::activated, this, &WriteBackView::WriteBackShown);
    connect(&document, &Document::blocksReady, this, &WriteBackView::BlocksCut);
    // Once the split is over, no block waits to be read again, so a later blocksReady reloads
    // nothing.
    connect(&document, &Document::splitFinished, this, [this] { m_reload = 0; });
    // Another block on view, or this one read again: it is its block as cut now.
    connect(&onView, &TextOnView::blockShown, this, [this] {
        m_reload = 0;
        m_stands.reset();
    });
}

WriteBackView::~WriteBackView() = default;

bool WriteBackView::IsOpenedFile(const QString &target) const
{
    // Only a split file counts, since one read whole is saved onto itself by WriteBackShown;
    // either its path or, through NamesFile, the file measured at opening matches.
    return m_document.isOpen() && !m_document.whole() &&
           (SameFile(target, m_document.path()) || NamesFile(target, m_document.measured()));
}

bool WriteBackView::AskOnSave()
{
    const QString path = DisplayPath(m_document.path());
    // For a packed file the user is only told, and returning true sends Save back to choosing
    // another name.
    if (m_document.packing() != Packing::None) {
        m_prompts.boxes->warning(
            QStringLiteral("%1 是压缩文件,这里显示的是解压后的文本,不能把一块写回压缩文件中;"
                           "保存到它上面只会留下这一块。\n请另选一个文件名。")
                .arg(path));
        return true;
    }
    // Button 0 writes back, 1 picks another name, 2 cancels; 0 is the default.
    const int answer = m_prompts.boxes->ask(
        QStringLiteral(
            "选择的文件就是打开的文件 %1。\n只保存显示的这一块,文件就只剩下第 %2 "
            "块了。\n\n要把修改后的第 %2 块写回原文件中它的位置吗?文件的其余部分保持不变。")
            .arg(path)
            .arg(m_document.shown()),
        {QStringLiteral("写回原文件(&W)"), QStringLiteral("另选文件名(&A)"),
         QStringLiteral("取消")},
        0);
    if (answer == 0)
        WriteBackShown();
    // Save keeps asking for a name only on answer 1; a write-back or a cancel gives it false.
    return answer == 1;
}

void WriteBackView::WriteBackShown()
{
    if (!m_document.isOpen())
        return;
    // Refusal comes first, so a running job, a packed or followed file, an unfinished split or no
    // block on view is reported even when nothing was edited.
    if (const QString refusal = Refusal(); !refusal.isEmpty()) {
        m_prompts.boxes->warning(refusal, QStringLiteral("写回原文件"));
        return;
    }
    if (!m_view.document()->isModified()) {
        m_status.setText(QStringLiteral("显示的文本没有修改,不需要写回"));
        return;
    }
    if (m_document.whole()) {
        // A file read whole is what the view holds: saved onto itself.
        const QString path = m_document.path();
        // A whole file does not go through a job: SaveFile writes the view's text over it and its
        // result is told in a box.
        if (const Result<void> saved = m_view.SaveFile(path); !saved)
            m_prompts.boxes->warning(QStringLiteral("保存文件 ") + path +
                                     QStringLiteral(" 失败\n") + saved.error().reason);
        else
            m_prompts.boxes->information(QStringLiteral("保存文件 ") + path +
                                         QStringLiteral(" 成功!"));
        return;
    }
    // The bytes replaced are where the block stood when it was cut, so changes made since may be
    // overwritten; the default, button 1, cancels.
    if (!StillAsMeasured(m_document.path(), m_document.measured(), m_document.length())) {
        const int answer = m_prompts.boxes->ask(
            QStringLiteral("文件 %1 在打开之后已被其他程序修改过(大小、修改时间或文件本身不同)。\n"
                           "写回会把第 %2 块所在的位置换成显示的文本,可能覆盖那些修改。\n\n"
                           "仍要写回吗?")
                .arg(DisplayPath(m_document.path()))
                .arg(m_document.shown()),
            {QStringLiteral("仍然写回(&W)"), QStringLiteral("取消")}, 1,
            QStringLiteral("写回原文件"));
        if (answer != 0)
            return;
    }
    Start();
}

QString WriteBackView::Refusal() const
{
    const QString path = DisplayPath(m_document.path());
    // Checked before everything else, so a second write-back is not started while m_job is set.
    if (m_job)
        return QStringLiteral("正在写回文件 %1,请等它完成。").arg(path);
    if (m_document.packing() != Packing::None)
        return QStringLiteral("%1 是压缩文件,这里显示的是解压后的文本,不能写回。\n"
                              "请把这一块另存为一个新文件。")
            .arg(path);
    if (m_document.following())
        return QStringLiteral("正在跟随文件 %1 的增长,不能写回。\n请先按 Ctrl+T 停止跟随,再写回。")
            .arg(path);
    // A whole file has no blocks, so the split and block checks below apply to a split file only.
    if (m_document.whole())
        return {}; // saved onto itself
    if (m_document.splitting())
        return QStringLiteral("文件 %1 还在分块,请等分块完成后再写回。").arg(path);
    if (m_document.shown() < 1 || m_document.shown() > m_document.index().Count())
        return QStringLiteral("没有显示任何一块,没有可写回的内容。");
    return {};
}

void WriteBackView::Start()
{
    Result<QByteArray> bytes = m_view.ContentBytes();
    if (!bytes.ok()) {
        m_prompts.boxes->warning(
            QStringLiteral("写回文件 %1 失败,文件保持原样\n").arg(DisplayPath(m_document.path())) +
            bytes.error().reason);
        return;
    }
    // m_block keeps the block being written even if another is shown before the job ends;
    // Progressed, Finished and TakeWritten use it.
    m_block = m_document.shown();
    const BlockEntry &entry = m_document.index().Block(m_block);
    std::int64_t offset = entry.offset, length = entry.length;
    // After an earlier write-back of this block whose view was not read again, its bytes stand at
    // m_stands, not where the index put them.
    if (m_stands && m_stands->path == m_document.path() && m_stands->block == m_block) {
        offset = m_stands->offset;
        length = m_stands->length;
    }
    // This revision tells TakeWritten whether the block was edited while the job ran.
    m_revision = m_view.document()->revision();
    m_job = std::make_unique<WriteBackJob>(
        WriteBackRequest{m_document.path(), offset, length, std::move(bytes.value())}, m_freeSpace);
    connect(m_job.get(), &WriteBackJob::progress, this, &WriteBackView::Progressed);
    connect(m_job.get(), &WriteBackJob::finished, this, &WriteBackView::Finished);
    // Shows 0% before the job reports anything.
    Progressed(0, 1);
    m_job->Start();
}

void WriteBackView::Progressed(qint64 done, qint64 total)
{
    if (m_stopAsked)
        return; // "stopping" stands until the end is told
    const QString path = m_job ? m_job->request().path : m_document.path();
    // Whole percents: 512 of 2048 bytes done shows 25; a total of 0 shows 0.
    m_status.setText(QStringLiteral("正在把第 %1 块写回 %2: %3%(按 Esc 停止)")
                         .arg(m_block)
                         .arg(DisplayPath(path))
                         .arg(total > 0 ? done * 100 / total : 0));
}

bool WriteBackView::Stop()
{
    // False when nothing is being written; a second call while stopping asks nothing more and
    // still returns true.
    if (!m_job)
        return false;
    // Never waited for: a write-back that is already replacing the file
    // finishes, and its end tells which it was.
    if (!m_stopAsked) {
        m_stopAsked = true;
        m_job->AskToStop();
        m_status.setText(
            QStringLiteral("正在停止写回 %1…").arg(DisplayPath(m_job->request().path)));
    }
    return true;
}

void WriteBackView::Finished(const Result<WriteBackWay> &outcome)
{
    // Moved out of m_job first, so Refusal no longer reports a job running; the job itself lives
    // until this method returns, as its request is read below.
    const std::unique_ptr<WriteBackJob> job = std::move(m_job);
    m_stopAsked = false;
    const QString path = job->request().path;
    // ECANCELED is a stop that left the file as it was; any other error is warned of, with the
    // progress text cleared from the status line.
    if (!outcome.ok() && outcome.error().code == ECANCELED) {
        m_status.setText(QStringLiteral("已停止写回,文件 %1 保持原样").arg(DisplayPath(path)));
        return;
    }
    if (!outcome.ok()) {
        m_status.setText(QString());
        m_prompts.boxes->warning(QStringLiteral("写回文件 %1 失败\n").arg(DisplayPath(path)) +
                                 outcome.error().reason);
        return;
    }
    const QString told = QStringLiteral("保存文件 %1 成功!\n第 %2 块已写回原文件中它的位置。")
                             .arg(DisplayPath(path))
                             .arg(m_block);
    // Emitted on every success, whichever file is open now.
    emit written();
    // Another file's index and view are left alone: only the message is shown.
    if (m_document.path() != path) { // another file was opened meanwhile
        m_prompts.boxes->information(told);
        return;
    }
    // The document is cut again before the box is shown.
    TakeWritten(job->request());
    m_prompts.boxes->information(told);
}

void WriteBackView::TakeWritten(const WriteBackRequest &written)
{
    const std::int64_t shown = m_document.shown();
    // A block before the written one keeps its offset and bytes, so nothing is done for it.
    if (shown >= m_block && shown <= m_document.index().Count()) {
        // The block on view is cut again: it or a block before it changed.
        const BlockEntry &entry = m_document.index().Block(shown);
        Stands stands{written.path, shown, written.offset, written.bytes.size()};
        // Block 3 at offset 1000, 500 bytes, written as 600: a shown block 5 at 4000 now stands at
        // 4000 + 600 - 500 = 4100, its length unchanged.
        if (shown > m_block) // after the bytes replaced: moved by what they grew
            stands = {written.path, shown, entry.offset + written.bytes.size() - written.length,
                      entry.length};
        // For the written block only edits made since Start count; for a later block any unsaved
        // edit does.
        const bool unedited = shown == m_block ? m_view.document()->revision() == m_revision
                                               : !m_view.document()->isModified();
        if (unedited) {
            m_view.Saved(written.bytes); // what it holds is in the file now
            // Read again once the new cut reaches it, in BlocksCut.
            m_reload = shown;
        }
        // Until it is read again, or for good when edited meanwhile: those
        // edits are of these bytes, and a write-back puts them in their place.
        m_stands = stands;
    }
    // The blocks before it stand; it and the ones after are cut again from
    // the new content.
    m_document.CutAgainFrom(m_block);
}

void WriteBackView::BlocksCut()
{
    // Waits until the new index holds the block; until then each blocksReady returns here.
    if (m_reload < 1 || m_document.index().Count() < m_reload)
        return;
    // Cleared first, so the block is reloaded once; the blockShown that Reload emits then clears
    // m_stands too.
    const std::int64_t block = std::exchange(m_reload, 0);
    // Edited since: the edits stay, and stand where the bytes on view are.
    if (m_document.shown() == block && !m_view.document()->isModified())
        m_onView.Reload();
}

} // namespace tolvane
