// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QWidget;

namespace tolvane {

class Document;
class RichTextBox;
class TextOnView;
struct Prompts;

// Where the line numbers and the text size are kept, beside the block size.
inline const QString LineNumbersKey = QStringLiteral("LineNumbers");
inline const QString TextSizeKey = QStringLiteral("TextSize");

// Reading aids on the view: line numbers of the whole file beside the text
// (Ctrl+L, on and off), and the text's size (Ctrl+= or Ctrl++ larger, Ctrl+-
// smaller, Ctrl+0 the default; Ctrl and the wheel in the view). Both are
// kept in the user's settings as they change, and read when the window
// starts. Its keys are on `owner`.
class LineNumbersAndSize : public QObject {
    Q_OBJECT
public:
    LineNumbersAndSize(const Document &document, RichTextBox &view, TextOnView &onView,
                       Prompts &prompts, QWidget *owner);

    void ToggleLineNumbers();
    void Larger();
    void Smaller();
    void DefaultSize();

private:
    // The block on view is numbered from its first line in the file.
    void Number(std::int64_t block);
    // Told once when a setting could not be written: it holds until the window closes.
    void Kept(bool saved);

    const Document &m_document;
    RichTextBox &m_view;
    Prompts &m_prompts;
    bool m_toldNotKept = false;
};

} // namespace tolvane
