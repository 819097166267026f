// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>

namespace tolvane {

class Document;
class RichTextBox;
class TextOnView;
struct Prompts;

// 编码 in the view's context menu: the encodings this program's users meet.
// Choosing one reads the file in it from then on, as if it had been
// detected; the text on view is read again in it (its edits asked about first).
class EncodingMenu : public QObject {
    Q_OBJECT
public:
    EncodingMenu(Document &document, RichTextBox &view, TextOnView &onView, Prompts &prompts,
                 QObject *parent);

    // Chooses `encoding`, as its menu entry does.
    void Choose(const QByteArray &encoding);

private:
    Document &m_document;
    RichTextBox &m_view;
    TextOnView &m_onView;
    Prompts &m_prompts;
    QMetaObject::Connection m_whenCut;
};

} // namespace tolvane
