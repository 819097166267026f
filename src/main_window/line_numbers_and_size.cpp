// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/line_numbers_and_size.h"

#include "block_store/block_index.h"
#include "document/document.h"
#include "main_window/prompts.h"
#include "main_window/text_on_view.h"
#include "options/block_size.h"
#include "platform/message_boxes.h"
#include "platform/settings.h"
#include "view/rich_text_box.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <optional>

namespace tolvane {

namespace {

// A stored size within the limits, else the default (0).
int TextSizeFromStored(const QString &stored)
{
    const std::optional<double> number = ParseNumber(stored);
    if (!number || *number < RichTextBox::SmallestTextSize ||
        *number > RichTextBox::LargestTextSize)
        return 0;
    return static_cast<int>(std::lround(*number));
}

} // namespace

LineNumbersAndSize::LineNumbersAndSize(const Document &document, RichTextBox &view,
                                       TextOnView &onView, Prompts &prompts, QWidget *owner)
    : QObject(owner), m_document(document), m_view(view), m_prompts(prompts)
{
    setObjectName(QStringLiteral("lineNumbersAndSize"));
    const QString numbers =
        GetSetting(SettingsApp, SettingsSection, LineNumbersKey, MissingSetting).trimmed();
    view.setLineNumbersShown(numbers == QLatin1String("1") ||
                             numbers.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    view.setTextSize(
        TextSizeFromStored(GetSetting(SettingsApp, SettingsSection, TextSizeKey, MissingSetting)));

    connect(&onView, &TextOnView::blockShown, this, &LineNumbersAndSize::Number);
    // A file read whole is numbered from 1, as loading numbers it, in a
    // gutter as wide as its own lines need.
    connect(&view, &RichTextBox::loadFinished, this, [this] {
        if (m_document.whole())
            m_view.setLineNumbers(1);
    });
    connect(&view, &RichTextBox::textSizeChanged, this, [this] {
        // The default is no size kept: it stays the desktop's, whatever that becomes.
        const int size = m_view.textSize();
        Kept(size == 0
                 ? RemoveSetting(SettingsApp, SettingsSection, TextSizeKey)
                 : SaveSetting(SettingsApp, SettingsSection, TextSizeKey, QString::number(size)));
    });

    const auto key = [this, owner](QKeyCombination keys, void (LineNumbersAndSize::*action)()) {
        connect(new QShortcut(QKeySequence(keys), owner), &QShortcut::activated, this, action);
    };
    key(Qt::CTRL | Qt::Key_L, &LineNumbersAndSize::ToggleLineNumbers);
    key(Qt::CTRL | Qt::Key_Equal, &LineNumbersAndSize::Larger);
    key(Qt::CTRL | Qt::Key_Plus, &LineNumbersAndSize::Larger);
    key(Qt::CTRL | Qt::Key_Minus, &LineNumbersAndSize::Smaller);
    key(Qt::CTRL | Qt::Key_0, &LineNumbersAndSize::DefaultSize);
}

void LineNumbersAndSize::ToggleLineNumbers()
{
    const bool on = !m_view.lineNumbersShown();
    m_view.setLineNumbersShown(on);
    Kept(SaveSetting(SettingsApp, SettingsSection, LineNumbersKey,
                     on ? QStringLiteral("1") : QStringLiteral("0")));
}

void LineNumbersAndSize::Larger()
{
    m_view.ZoomText(1);
}

void LineNumbersAndSize::Smaller()
{
    m_view.ZoomText(-1);
}

void LineNumbersAndSize::DefaultSize()
{
    m_view.setTextSize(0);
}

void LineNumbersAndSize::Number(std::int64_t block)
{
    const BlockIndex &index = m_document.index();
    // As wide as the file's last line known needs, so the gutter keeps its
    // width from block to block.
    m_view.setLineNumbers(index.Block(block).linesBefore + 1, index.LineEnds() + 1);
}

void LineNumbersAndSize::Kept(bool saved)
{
    if (saved || m_toldNotKept)
        return;
    m_toldNotKept = true; // once: the key may be pressed again and again
    m_prompts.boxes->warning(
        QStringLiteral("无法保存设置,行号和文字大小的改变只在本次运行中有效。"));
}

} // namespace tolvane
