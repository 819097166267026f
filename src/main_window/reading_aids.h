// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace tolvane {

class Document;
class RichTextBox;
class TextOnView;
struct Prompts;

// What helps reading, beside the window's own controls: the encodings in the
// view's context menu, where the view is at the end of the status line, the
// line numbers beside the text and the text's size (their keys).
void AddReadingAids(Document &document, RichTextBox &view, TextOnView &onView, Prompts &prompts,
                    QWidget *statusBar);

} // namespace tolvane
