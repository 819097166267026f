// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/reading_aids.h"

#include "main_window/encoding_menu.h"
#include "main_window/line_numbers_and_size.h"
#include "main_window/text_on_view.h"
#include "main_window/where_label.h"

#include <QWidget>

namespace tolvane {

void AddReadingAids(Document &document, RichTextBox &view, TextOnView &onView, Prompts &prompts,
                    QWidget *statusBar)
{
    // Nothing made here is stored; each object is handed, as its last argument, the object it is
    // created under.
    new EncodingMenu(document, view, onView, prompts, &onView);
    new WhereLabel(document, view, onView, statusBar);
    // Parented to onView's owner, which also holds its shortcuts, so it is destroyed with that
    // widget.
    new LineNumbersAndSize(document, view, onView, prompts, onView.owner());
}

} // namespace tolvane
