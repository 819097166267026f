// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/go_to_line.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdint>

namespace tolvane {

// `lines` is the count known so far. While the file is still being split (`complete` false), the
// label says so, since more lines may come.
GoToLineDialog::GoToLineDialog(std::int64_t lines, bool complete, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGoToLine"));
    setWindowTitle(QStringLiteral("转到行"));
    auto *label = new QLabel(complete ? QStringLiteral("行号(1 - %1)(&L):").arg(lines)
                                      : QStringLiteral("行号(1 - %1,文件仍在分割)(&L):").arg(lines),
                             this);
    label->setObjectName(QStringLiteral("lblLineRange"));
    m_line = new QLineEdit(this);
    m_line->setObjectName(QStringLiteral("txtLine"));
    label->setBuddy(m_line);
    // Standard roles keep Enter as OK and Esc as Cancel; only their text is replaced.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_line);
    layout->addWidget(buttons);
}

// With no check set, any text is accepted. A failed check returns without calling QDialog::accept,
// so the dialog stays open and exec() keeps waiting.
void GoToLineDialog::accept()
{
    if (m_check && !m_check(text())) {
        m_line->selectAll();
        m_line->setFocus();
        return;
    }
    QDialog::accept();
}

QString GoToLineDialog::text() const
{
    return m_line->text();
}

} // namespace tolvane
