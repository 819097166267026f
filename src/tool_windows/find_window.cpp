// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/find_window.h"

#include "search/matcher.h"
#include "tool_windows/search_tool_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tolvane {

// The window is hidden when closed, not deleted, so the text typed and the boxes ticked are still
// there when it is shown again.
FindWindow::FindWindow(QWidget *owner) : SearchToolWindow(owner)
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("查找"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    // The & in the text makes Alt+N a mnemonic; setBuddy below sends that key to the box.
    auto *label = new QLabel(QStringLiteral("查找内容(&N):"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("txtFind"));
    m_text->setAccessibleName(QStringLiteral("查找内容"));
    m_text->setMinimumWidth(220);
    label->setBuddy(m_text);
    m_case = new QCheckBox(QStringLiteral("区分大小写(&C)"), this);
    m_case->setObjectName(QStringLiteral("chkMatchCase"));
    m_regex = new QCheckBox(QStringLiteral("正则表达式(&R)"), this);
    m_regex->setObjectName(QStringLiteral("chkRegex"));
    m_invert = new QCheckBox(QStringLiteral("反向(&V)"), this);
    m_invert->setObjectName(QStringLiteral("chkInvert"));
    m_invert->setToolTip(QStringLiteral("找不含查找内容的行"));
    m_next = new QPushButton(QStringLiteral("查找下一个(&F)"), this);
    m_next->setObjectName(QStringLiteral("cmdFindNext"));
    m_next->setDefault(true);
    m_previous = new QPushButton(QStringLiteral("查找上一个(&B)"), this);
    m_previous->setObjectName(QStringLiteral("cmdFindPrevious"));
    m_all = new QPushButton(QStringLiteral("全部查找(&L)"), this);
    m_all->setObjectName(QStringLiteral("cmdFindAll"));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblFindMessage"));
    m_message->setWordWrap(true);

    // Three columns: the label and message on the left, the box and the check boxes in the middle,
    // the three buttons down the right. The message spans all three columns in the last row.
    auto *grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_text, 0, 1);
    grid->addWidget(m_next, 0, 2);
    grid->addWidget(m_case, 1, 1);
    grid->addWidget(m_previous, 1, 2);
    grid->addWidget(m_regex, 2, 1);
    grid->addWidget(m_all, 2, 2);
    grid->addWidget(m_invert, 3, 1);
    grid->addWidget(m_message, 4, 0, 1, 3);

    // Each button is on only while the box holds text. The lambda runs once now for the empty box,
    // then again on each change.
    const auto update = [this] {
        const bool any = !m_text->text().isEmpty();
        m_next->setEnabled(any);
        m_previous->setEnabled(any);
        m_all->setEnabled(any);
    };
    update();
    connect(m_text, &QLineEdit::textChanged, this, update);
    // Enter in the box asks for the next hit, like the first button. It still fires while the
    // buttons are off, which is why Ask checks the text again.
    connect(m_text, &QLineEdit::returnPressed, this, [this] { Ask(&FindWindow::findNext); });
    connect(m_next, &QPushButton::clicked, this, [this] { Ask(&FindWindow::findNext); });
    connect(m_previous, &QPushButton::clicked, this, [this] { Ask(&FindWindow::findPrevious); });
    connect(m_all, &QPushButton::clicked, this, [this] { Ask(&FindWindow::findAll); });
    // F3 and Shift+F3 are the main window's: its shortcuts reach its tool windows.
}

// `signal` is a pointer to a member function. Signals are member functions, so
// &FindWindow::findNext names one, and calling it emits it.
void FindWindow::Ask(void (FindWindow::*signal)())
{
    if (m_text->text().isEmpty())
        return;        // nothing to find: the buttons are off too
    (this->*signal)(); // emits it
}

QString FindWindow::text() const
{
    return m_text->text();
}

void FindWindow::setText(const QString &text)
{
    m_text->setText(text);
}

void FindWindow::FocusText()
{
    // The focus comes as from a shortcut. selectAll then means the first key typed replaces the
    // old text rather than adding to it.
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
}

SearchOptions FindWindow::options() const
{
    // Aggregate initialisation is positional: these three must stay in the order of SearchOptions'
    // fields.
    return SearchOptions{m_case->isChecked(), m_regex->isChecked(), m_invert->isChecked()};
}

void FindWindow::setMessage(const QString &message)
{
    m_message->setText(message);
    adjustSize(); // a long message takes more lines: all of them show
}

QString FindWindow::message() const
{
    return m_message->text();
}

} // namespace tolvane
