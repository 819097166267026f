// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/encoding_menu.h"

#include "base/error.h"
#include "document/document.h"
#include "main_window/prompts.h"
#include "main_window/text_on_view.h"
#include "platform/message_boxes.h"
#include "unpack/packing.h"
#include "view/rich_text_box.h"

#include <QAction>
#include <QActionGroup>
#include <QByteArray>
#include <QMenu>
#include <QString>

#include <cstdint>

namespace tolvane {
namespace {

// Pairs the encoding name given to Document::ChooseEncoding with the label the menu shows for it.
// The name is also compared with Document::encoding() without regard to case.
struct Choice {
    const char *name; // as iconv knows it
    const char *label;
};

// The entries appear in the menu in this order. A document whose encoding matches none of these
// names leaves every entry unchecked.
const Choice Choices[] = {
    {"UTF-8", "UTF-8"},
    {"GB18030", "GB18030(简体中文)"},
    {"BIG5", "Big5(繁體中文)"},
    {"UTF-16LE", "UTF-16LE"},
    {"UTF-16BE", "UTF-16BE"},
    {"SHIFT_JIS", "Shift_JIS(日本語)"},
    {"EUC-KR", "EUC-KR(한국어)"},
    {"WINDOWS-1252", "Windows-1252(西欧)"},
    {"ISO-8859-1", "Latin-1(ISO-8859-1)"},
};

} // namespace

EncodingMenu::EncodingMenu(Document &document, RichTextBox &view, TextOnView &onView,
                           Prompts &prompts, QObject *parent)
    : QObject(parent), m_document(document), m_view(view), m_onView(onView), m_prompts(prompts)
{
    setObjectName(QStringLiteral("encodingMenu"));
    // The menu is built fresh each time the view opens its context menu, so the check mark always
    // follows the document's current encoding. With no document open, the menu gets no 编码 submenu.
    view.setMenuExtension([this](QMenu *menu) {
        if (!m_document.isOpen())
            return;
        menu->addSeparator();
        QMenu *encodings = menu->addMenu(QStringLiteral("编码(&C)"));
        // The group is owned by the submenu and goes with it, and it keeps a single entry checked
        // at a time.
        auto *group = new QActionGroup(encodings);
        for (const Choice &choice : Choices) {
            QAction *action = encodings->addAction(QString::fromUtf8(choice.label));
            action->setCheckable(true);
            action->setChecked(m_document.encoding().compare(choice.name, Qt::CaseInsensitive) ==
                               0);
            group->addAction(action);
            // The name is captured by value, so the entry passes it to Choose whenever it is
            // triggered later.
            const QByteArray name = choice.name;
            connect(action, &QAction::triggered, this, [this, name] { Choose(name); });
        }
    });
}

void EncodingMenu::Choose(const QByteArray &encoding)
{
    // Choosing the encoding already in use, even written in another case, reads nothing again.
    if (!m_document.isOpen() || encoding.compare(m_document.encoding(), Qt::CaseInsensitive) == 0)
        return;
    // The text on view is read again: its edits first.
    if (!m_onView.MayReplace())
        return;
    // The block on view is taken before the encoding changes, so the same block can be shown again
    // once it is read in the new encoding.
    const std::int64_t shown = m_document.shown();
    // If the change fails, the user is warned with its reason and the view is left as it was.
    if (const Result<void> chosen = m_document.ChooseEncoding(encoding); !chosen) {
        m_prompts.boxes->warning(QStringLiteral("不能改用编码 ") + QString::fromLatin1(encoding) +
                                     QStringLiteral(":") + chosen.error().reason,
                                 QStringLiteral("编码"));
        return;
    }
    m_view.document()->setModified(false); // given up, or saved, above
    // A file shown whole is read again whole: its own bytes when it is not packed, otherwise the
    // unpacked text.
    if (m_document.whole()) {
        if (m_document.packing() == Packing::None)
            m_onView.ShowWholeFile();
        else
            m_onView.ShowWholeText();
        return;
    }
    // A value of 0 means no block was on view, so there is nothing to read again.
    if (shown < 1)
        return;
    if (!m_document.splitting()) {
        m_onView.Show(shown);
        return;
    }
    // Its line ends counted anew: the block is read again once it is cut.
    disconnect(m_whenCut);
    m_whenCut = connect(&m_document, &Document::splitFinished, this, [this, shown] {
        disconnect(m_whenCut);
        m_onView.Show(shown);
    });
}

} // namespace tolvane
