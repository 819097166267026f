// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/text_on_view.h"

#include "base/error.h"
#include "document/document.h"
#include "document/line_place.h"
#include "main_window/block_buttons.h"
#include "main_window/display_path.h"
#include "main_window/file_choice.h"
#include "main_window/prompts.h"
#include "main_window/split_messages.h"
#include "main_window/write_back_view.h"
#include "platform/message_boxes.h"
#include "search/hit.h"
#include "text/byte_source.h"
#include "tool_windows/go_to_line.h"
#include "view/rich_text_box.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tolvane {

TextOnView::TextOnView(Document &document, RichTextBox &view, BlockButtons &buttons,
                       Prompts &prompts, QWidget *owner)
    : QObject(owner), m_document(document), m_view(view), m_buttons(buttons), m_prompts(prompts),
      m_owner(owner)
{
    connect(&document, &Document::blocksReady, this,
            [this] { m_buttons.Grow(static_cast<int>(m_document.index().Count())); });
    // Blocks cut again may be fewer than before (a block written back shrank).
    connect(&document, &Document::splitFinished, this, &TextOnView::FitButtons);
    // Reading on past a block's end goes to the next block's start, and back
    // past its start to the previous block's end, as if they were one text.
    connect(&view, &RichTextBox::pastEnd, this, [this] {
        if (!m_document.whole() && m_document.shown() >= 1)
            ShowNextBlock();
    });
    connect(&view, &RichTextBox::pastStart, this, [this] {
        const std::int64_t shown = m_document.shown();
        if (m_document.whole() || shown <= 1)
            return;
        ShowPreviousBlock();
        if (m_document.shown() == shown - 1) // its last line, however far it is loaded yet
            SelectWhenShown(RichTextBox::Place{std::int64_t{1} << 40, std::int64_t{1} << 40}, 0,
                            {});
    });
    // A block read piece by piece can stop being the one written part-way.
    connect(&view, &RichTextBox::loadFailed, this, [this](const Error &error) {
        m_prompts.boxes->warning(
            OpenFailedMessage(DisplayPath(m_document.BlockPath(m_document.shown())), error));
    });
}

void TextOnView::Show(std::int64_t index)
{
    emit blockChosen();
    if (index < 1 || index > m_document.index().Count() || !MayReplace())
        return;
    Result<BlockText> block = m_document.ReadBlock(index);
    if (block.ok()) {
        // Read as it is shown: the first screen does not wait for the whole block.
        BlockText text = block.value();
        if (Result<void> loaded = m_view.LoadSource(std::move(text.source), text.hints); !loaded)
            block = loaded.error();
    }
    if (!block.ok()) {
        // The view and the marks stay as they were: the marked button is what is on view.
        m_prompts.boxes->warning(
            OpenFailedMessage(DisplayPath(m_document.BlockPath(index)), block.error()));
        return;
    }
    disconnect(m_whenShown); // meant for the text that was on view
    m_document.setShown(index);
    m_buttons.Mark(static_cast<int>(index));
    emit blockShown(index);
}

void TextOnView::Reload()
{
    const std::int64_t block = m_document.shown();
    if (m_document.whole() || block < 1 || block > m_document.index().Count())
        return;
    const int scrolled = m_view.verticalScrollBar()->value();
    const RichTextBox::Place cursor = m_view.PlaceOf(m_view.textCursor().position());
    Result<BlockText> text = m_document.ReadBlock(block);
    if (text.ok()) {
        BlockText read = text.value();
        if (Result<void> loaded = m_view.LoadSource(std::move(read.source), read.hints); !loaded)
            text = loaded.error();
    }
    if (!text.ok()) {
        m_prompts.boxes->warning(
            OpenFailedMessage(DisplayPath(m_document.BlockPath(block)), text.error()));
        return;
    }
    disconnect(m_whenShown);
    emit blockShown(block);
    const auto keepPlace = [this, scrolled, cursor] {
        QTextCursor at(m_view.document());
        at.setPosition(m_view.PositionOf(cursor));
        m_view.setTextCursor(at);
        m_view.verticalScrollBar()->setValue(scrolled);
    };
    if (!m_view.loading()) {
        keepPlace();
        return;
    }
    m_whenShown = connect(&m_view, &RichTextBox::loadFinished, this, [this, keepPlace] {
        disconnect(m_whenShown);
        keepPlace();
    });
}

void TextOnView::FitButtons()
{
    const std::int64_t blocks = m_document.index().Count();
    if (m_buttons.count() - 1 <= blocks)
        return;
    m_buttons.RemoveAll();
    m_buttons.Grow(static_cast<int>(blocks));
    if (m_document.shown() <= blocks)
        m_buttons.Mark(static_cast<int>(m_document.shown()));
}

bool TextOnView::ShowWholeFile()
{
    LoadHints hints;
    hints.encoding = m_document.encoding();
    // As long as it was measured: a followed file gains the rest as it comes.
    const Result<QByteArray> bytes = m_document.ReadWholeFile();
    if (!bytes.ok()) {
        const QString path = DisplayPath(m_document.path());
        m_document.Forget();
        m_prompts.boxes->warning(OpenFailedMessage(path, bytes.error()));
        return false;
    }
    m_view.LoadBytes(bytes.value(), RichTextBox::RichText, hints);
    return true;
}

bool TextOnView::ShowWholeText()
{
    Result<BlockText> text = m_document.ReadWholeText();
    if (text.ok()) {
        BlockText whole = text.value();
        if (Result<void> loaded = m_view.LoadSource(std::move(whole.source), whole.hints); !loaded)
            text = loaded.error();
    }
    if (!text.ok()) {
        m_prompts.boxes->warning(OpenFailedMessage(DisplayPath(m_document.path()), text.error()));
        return false;
    }
    return true;
}

bool TextOnView::MayReplace()
{
    if (!m_view.document()->isModified())
        return true;
    switch (m_prompts.boxes->askToSave(QStringLiteral("显示的文本已修改,是否保存修改?"))) {
    case SaveChoice::Save: return Save();
    case SaveChoice::Discard: return true;
    case SaveChoice::Cancel: return false;
    }
    return false;
}

bool TextOnView::Save()
{
    QString path;
    for (;;) {
        path = ChooseFileToSave(*m_prompts.dialog);
        if (path.isEmpty())
            return false; // cancelled: nothing to tell
        // The view alone over the file it was cut from would leave one block of it.
        if (!m_writeBack || !m_writeBack->IsOpenedFile(path))
            break;
        if (!m_writeBack->AskOnSave())
            return false;
    }
    if (const Result<void> saved = m_view.SaveFile(path, RichTextBox::PlainText); !saved) {
        m_prompts.boxes->warning(QStringLiteral("保存文件 ") + path + QStringLiteral(" 失败\n") +
                                 saved.error().reason);
        return false;
    }
    m_prompts.boxes->information(QStringLiteral("保存文件 ") + path + QStringLiteral(" 成功!"));
    return true;
}

std::int64_t TextOnView::LineCount() const
{
    if (!m_document.whole())
        return m_document.LineCount();
    m_view.FinishLoading();
    // The empty line after a last line end is no line.
    const qint64 lines = m_view.lineCount();
    return lines > 1 && m_view.document()->lastBlock().text().isEmpty() ? lines - 1 : lines;
}

void TextOnView::AskForLine()
{
    if (!m_document.isOpen())
        return;
    auto *dialog = new GoToLineDialog(LineCount(), !m_document.splitting(), m_owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A number that is no line leaves the dialog open, the number selected to type again.
    dialog->setCheck([this](const QString &typed) { return GoToLine(typed); });
    dialog->open();
}

bool TextOnView::GoToLine(const QString &typed)
{
    const Result<std::int64_t> number =
        ParseLineNumber(typed, LineCount(), !m_document.splitting());
    if (!number.ok()) {
        Warn(number.error().reason, QStringLiteral("转到行"));
        return false;
    }
    LinePlace place{0, number.value() - 1};
    if (!m_document.whole()) {
        place = m_document.PlaceOfLine(number.value());
        if (!ShowBlock(place.block))
            return false;
    }
    // The whole line, as far as this block holds it.
    SelectWhenShown(RichTextBox::Place{place.line, 0}, std::int64_t{1} << 40, {});
    return true;
}

void TextOnView::ShowNextBlock()
{
    const std::int64_t next = m_document.shown() + 1;
    if (next <= m_document.index().Count())
        Show(next);
}

void TextOnView::ShowPreviousBlock()
{
    const std::int64_t previous = m_document.shown() - 1;
    if (previous >= 1)
        Show(previous);
}

TextPosition TextOnView::SelectionPlace(bool end) const
{
    if (!m_document.whole() && m_document.shown() == 0)
        return TextPosition{1, 0, 0}; // no block on view yet: from the start
    const QTextCursor cursor = m_view.textCursor();
    const RichTextBox::Place place =
        m_view.PlaceOf(end ? cursor.selectionEnd() : cursor.selectionStart());
    return TextPosition{m_document.shown(), place.line, place.column};
}

QString TextOnView::SelectedText() const
{
    return m_view.textCursor().selectedText();
}

bool TextOnView::ShowBlock(std::int64_t block)
{
    if (block == 0)
        return true; // the file shown whole
    if (m_document.shown() != block)
        Show(block);
    return m_document.shown() == block; // if not, the user was told why
}

void TextOnView::SelectWhenShown(RichTextBox::Place at, std::int64_t length,
                                 std::function<void()> selected)
{
    disconnect(m_whenShown);
    auto select = [this, at, length, selected = std::move(selected)] {
        m_view.SelectAt(at, length);
        if (selected)
            selected();
    };
    if (!m_view.loading()) {
        select();
        return;
    }
    m_whenShown = connect(&m_view, &RichTextBox::loadFinished, this, [this, select] {
        disconnect(m_whenShown);
        select();
    });
}

void TextOnView::FinishLoading()
{
    m_view.FinishLoading();
}

std::int64_t TextOnView::BlockOnView() const
{
    return m_document.whole() ? 0 : m_document.shown();
}

void TextOnView::MarkText(std::vector<RichTextBox::Highlight> marks)
{
    if (!marks.empty() || !m_view.highlights().empty())
        m_view.SetHighlights(std::move(marks));
}

void TextOnView::MarkBlocks(const std::vector<std::int64_t> &blocks)
{
    m_buttons.MarkHits(blocks);
}

void TextOnView::ClearBlockMarks()
{
    m_buttons.ClearHitMarks();
}

QString TextOnView::ChooseSaveFile(const QString &title)
{
    return ChooseFileToSave(*m_prompts.dialog, title);
}

void TextOnView::Warn(const QString &text, const QString &title)
{
    m_prompts.boxes->warning(text, title);
}

} // namespace tolvane
