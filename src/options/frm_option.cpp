// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/frm_option.h"

#include "base/numbers.h"
#include "block_store/split_file.h"
#include "options/block_size.h"
#include "platform/command_button.h"
#include "platform/message_boxes.h"
#include "platform/settings.h"
#include "platform/twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tolvane {

namespace {

// The label is owned by `parent` and placed at `geometry`; the returned pointer is kept only to
// name it later.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

// CustomizeWindowHint with only the title and close hints leaves the window without minimise or
// maximise buttons.
frmOption::frmOption(MessageBoxes &boxes, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmOption"));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(Twips(4575), Twips(2130));
    setModal(true);

    Label3 =
        MakeLabel(this, "Label3", QStringLiteral("文件块最好设置在300K到2048K之间,发挥的效率最佳."),
                  TwipsRect(180, 300, 4395, 315));
    Label1 = MakeLabel(this, "Label1", QStringLiteral("每个文件块大小:"),
                       TwipsRect(210, 750, 1695, 225));
    txtFileSize = new QLineEdit(this);
    txtFileSize->setObjectName(QStringLiteral("txtFileSize"));
    txtFileSize->setGeometry(TwipsRect(1710, 690, 975, 285));
    txtFileSize->setAlignment(Qt::AlignCenter);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("K"), TwipsRect(2790, 750, 225, 165));
    cmdOk = MakeCommandButton(this, "cmdOk", QStringLiteral("确定(&Y)"),
                              TwipsRect(1410, 1530, 1215, 375));
    cmdCancel = MakeCommandButton(this, "cmdCancel", QStringLiteral("取消"),
                                  TwipsRect(2910, 1530, 1215, 375));

    // Tab runs from the size field to OK, then to Cancel.
    setTabOrder(txtFileSize, cmdOk);
    setTabOrder(cmdOk, cmdCancel);

    // Connected before the text is first set below, so the starting value also passes through
    // txtFileSize_Change.
    connect(txtFileSize, &QLineEdit::textChanged, this, &frmOption::txtFileSize_Change);
    connect(cmdOk, &QPushButton::clicked, this, &frmOption::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    txtFileSize->setText(QString::number(FileSizeKB));
    txtFileSize->setFocus();
}

void frmOption::txtFileSize_Change()
{
    // Any text whose leading number is not above 0 is replaced at once with "1": clearing the
    // field, "abc", "0" and "-5" all become "1". The new "1" raises textChanged again, and it
    // passes.
    if (!(LeadingNumber(txtFileSize->text()) > 0))
        txtFileSize->setText(QStringLiteral("1"));
}

void frmOption::cmdOk_Click()
{
    // Only the leading number is read, so "300K" gives 300; "2.5" rounds to 2, and "1e9" exceeds
    // the maximum.
    const double rounded = RoundHalfEven(LeadingNumber(txtFileSize->text()));
    // An entry that is too large keeps the dialog open, with the field focused and selected for
    // retyping.
    if (!(rounded <= MaxBlockSizeKB)) {
        m_boxes.warning(QStringLiteral("文件块大小不能超过 ") + QString::number(MaxBlockSizeKB) +
                        QStringLiteral(" K,请重新输入。"));
        txtFileSize->setFocus();
        txtFileSize->selectAll();
        return;
    }
    // The lower bound matters because "0.4" passes the change handler (0.4 > 0) but rounds to 0;
    // it is stored as 1. FileSizeKB changes for this run before the setting is saved.
    FileSizeKB = std::max<std::int32_t>(1, static_cast<std::int32_t>(rounded));
    if (SaveSetting(SettingsApp, SettingsSection, SettingsKey, QString::number(FileSizeKB)))
        m_boxes.information(QStringLiteral("设置成功,下次启动本程序后生效"));
    else
        m_boxes.warning(QStringLiteral("无法保存设置,新的文件块大小只在本次运行中有效。"));
    // The dialog closes as accepted whether saving the setting succeeded or not.
    accept();
}

} // namespace tolvane
