// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/frm_main.h"

#include "base/error.h"
#include "block_store/block_record.h"
#include "block_store/split_file.h"
#include "document/document.h"
#include "main_window/about.h"
#include "main_window/artwork.h"
#include "main_window/block_buttons.h"
#include "main_window/display_path.h"
#include "main_window/file_choice.h"
#include "main_window/find_results.h"
#include "main_window/find_window.h"
#include "main_window/follow_messages.h"
#include "main_window/split_messages.h"
#include "options/block_size.h"
#include "options/frm_option.h"
#include "platform/command_button.h"
#include "platform/common_dialog.h"
#include "platform/launcher.h"
#include "platform/message_boxes.h"
#include "platform/settings.h"
#include "platform/twips.h"
#include "platform/window_helpers.h"
#include "text/byte_source.h"
#include "unpack/packing.h"
#include "version.h"
#include "view/rich_text_box.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSizeGrip>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

namespace tolvane {

frmMain::frmMain(SplitEnvironment env, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_env(std::move(env)), m_dialog(std::make_unique<QtCommonDialog>(this)),
      m_boxes(std::make_unique<QtMessageBoxes>(this)),
      m_launcher(std::make_unique<DesktopLauncher>()), m_document(m_env)
{
    CreateControls();
    Form_Load();
    m_atExit.Arm([this] { Form_Unload(); }); // after Form_Load has used what unloading uses
}

frmMain::~frmMain() = default;

void frmMain::CreateControls()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tolvane V" TOLVANE_VERSION));
    setWindowIcon(WindowIcon());
    resize(Twips(7380), Twips(5085));

    Image1 = MakeBanner(this, [this] { cmdWebLink_Click(); });

    cmdLoadFile0 = MakeCommandButton(this, "cmdLoadFile0", QStringLiteral("0"),
                                     TwipsRect(2370, 210, 465, 315), QString());
    cmdLoadFile0->hide();

    txtBox = new RichTextBox(this);
    txtBox->setObjectName(QStringLiteral("txtBox"));
    txtBox->setAccessibleName(QStringLiteral("文件内容"));
    txtBox->setGeometry(TwipsRect(60, 1110, 5805, 3675));
    txtBox->setTabChangesFocus(true);

    cmdOpenFile =
        MakeCommandButton(this, "cmdOpenFile", QStringLiteral("打开(&O)..."),
                          TwipsRect(6000, 1350, 1215, 375), QStringLiteral("打开大容量文件"));
    cmdSaveFile =
        MakeCommandButton(this, "cmdSaveFile", QStringLiteral("保存(&S)..."),
                          TwipsRect(6000, 1860, 1215, 345), QStringLiteral("保存分段文件"));
    cmdSaveFile->setEnabled(false);
    cmdOption = MakeCommandButton(this, "cmdOption", QStringLiteral("设置(&O)"),
                                  TwipsRect(6000, 2370, 1215, 345), QStringLiteral("设置"));
    cmdAbout = MakeCommandButton(this, "cmdAbout", QStringLiteral("关于(&A)"),
                                 TwipsRect(6000, 2880, 1215, 375), QStringLiteral("关于Quenlet"));
    cmdWebLink =
        MakeCommandButton(this, "cmdWebLink", QStringLiteral("软件网站(&E)"),
                          TwipsRect(6000, 3450, 1215, 375), QStringLiteral("访问Dorvik工作室"));
    cmdCancel = MakeCommandButton(this, "cmdCancel", QStringLiteral("取消"),
                                  TwipsRect(6000, 4080, 1215, 345), QStringLiteral("退出"));

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(TwipsRect(0, 4860, 7380, 225));
    Picture1->setAutoFillBackground(true);
    QPalette bar = Picture1->palette();
    bar.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    bar.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    Picture1->setPalette(bar);

    lblState = new QLabel(QStringLiteral("状态: 正在等待打开文件..."), Picture1);
    lblState->setObjectName(QStringLiteral("lblState"));
    lblState->move(Twips(90), Twips(30));
    lblState->adjustSize();
    PlaceStatusBar();

    // The size-grip mark at the bar's right end; it also resizes the window.
    Label1 = new QSizeGrip(Picture1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipsRect(7080, -90, 300, 300));

    cmdLoadFile = new BlockButtons(cmdLoadFile0, this);
    cmdLoadFile->setGeometry(0, 0, Twips(7380), Twips(30 + 360 * BlockButtons::StripRows));
    connect(cmdLoadFile, &BlockButtons::clicked, this, &frmMain::cmdLoadFile_Click);

    // Tab order: the view, Open, Save, About, web link, Cancel, then Options.
    QWidget *const order[] = {txtBox,     cmdOpenFile, cmdSaveFile,  cmdAbout,
                              cmdWebLink, cmdCancel,   cmdLoadFile0, cmdOption};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    cmdLoadFile->setBanner(Image1);
    // The banner under the strip is the web link, as long as the web link button works.
    connect(cmdLoadFile, &BlockButtons::backgroundClicked, this, [this] {
        if (cmdWebLink->isEnabled())
            cmdWebLink_Click();
    });
    connect(cmdOpenFile, &QPushButton::clicked, this, &frmMain::cmdOpenFile_Click);
    connect(cmdSaveFile, &QPushButton::clicked, this, &frmMain::cmdSaveFile_Click);
    connect(cmdOption, &QPushButton::clicked, this, &frmMain::cmdOption_Click);
    connect(cmdAbout, &QPushButton::clicked, this, &frmMain::cmdAbout_Click);
    connect(cmdWebLink, &QPushButton::clicked, this, &frmMain::cmdWebLink_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    // A block read piece by piece can stop being the one written part-way.
    connect(txtBox, &RichTextBox::loadFailed, this, [this](const Error &error) {
        m_boxes->warning(
            OpenFailedMessage(DisplayPath(m_document.BlockPath(m_document.shown())), error));
    });
    connect(&m_document, &Document::splitStarted, this, &frmMain::SplitStarted);
    connect(&m_document, &Document::blocksReady, this, &frmMain::BlocksReady);
    connect(&m_document, &Document::splitProgressed, this, &frmMain::SplitProgressed);
    connect(&m_document, &Document::splitFinished, this, &frmMain::SplitFinished);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, cmdCancel, &QPushButton::click);
    ConnectFinding();
    ConnectFollowing();

    txtBox->setFocus();
    setAcceptDrops(true);
}

void frmMain::Form_Load()
{
    txtBox->setAutoVerbMenu(true);
    FileSizeKB =
        BlockSizeFromStored(GetSetting(SettingsApp, SettingsSection, SettingsKey, MissingSetting));
    // Blocks of windows that were killed would only eat the space the next split needs.
    BlockRecord::ClearLeftovers(m_env.tempDir);
}

void frmMain::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_atExit.Disarm();
    StopSearch();
    m_document.Close();
    if (m_find)
        m_find->close();
    if (m_results)
        m_results->close();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (!m_unloaded && !m_endNow && !MayReplaceView()) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
}

void frmMain::EndNow()
{
    m_endNow = true;
    close();
}

bool frmMain::MayReplaceView()
{
    if (!txtBox->document()->isModified())
        return true;
    switch (m_boxes->askToSave(QStringLiteral("显示的文本已修改,是否保存修改?"))) {
    case SaveChoice::Save: return SaveView();
    case SaveChoice::Discard: return true;
    case SaveChoice::Cancel: return false;
    }
    return false;
}

void frmMain::SetStatus(const QString &text)
{
    m_statusText = text;
    ShowStatus();
}

void frmMain::ShowStatus()
{
    QString text = m_statusText;
    if (!m_followNote.isEmpty())
        text += QStringLiteral("  ") + m_followNote;
    if (m_document.following())
        text += QStringLiteral("  ") + FollowingMark();
    lblState->setText(text);
    lblState->adjustSize();
    PlaceStatusBar();
    emit statusChanged(text);
}

void frmMain::SplitStarted(qint64 length)
{
    if (m_document.packing() != Packing::None)
        return; // its text's length is told when it is all unpacked
    m_sizeLine = SizeLine(DisplayPath(m_document.path()), length);
    SetStatus(m_sizeLine);
}

void frmMain::BlocksReady()
{
    m_knownBlocks = m_document.index().Count();
    cmdLoadFile->Grow(static_cast<int>(m_knownBlocks));
}

void frmMain::SplitProgressed(qint64 done, qint64 total)
{
    if (m_splitClock.elapsed() < m_progressDelayMs || m_sizeLine.isEmpty())
        return;
    SetStatus(m_document.packing() != Packing::None ? UnpackProgressLine(m_sizeLine, done, total)
                                                    : ProgressLine(m_sizeLine, done, total));
}

void frmMain::SplitFinished(const SplitOutcome &outcome)
{
    const QString path = DisplayPath(m_document.path());
    if (m_document.packing() != Packing::None)
        UnpackFinished(outcome);
    else if (outcome.ok())
        SetStatus(m_sizeLine + TimingSuffix(outcome.seconds));
    else if (outcome.failure == SplitFailure::BlockSize)
        SetStatus(FailureLine(path));
    else if (outcome.failure == SplitFailure::Shrunk)
        SetStatus(SizeLine(path, outcome.shrunkTo));
    else
        SetStatus(m_sizeLine); // no progress left in it
    const QString warning = SplitWarning(path, DisplayPath(m_env.tempDir), outcome);
    if (!warning.isEmpty())
        m_boxes->warning(warning);
    if (std::exchange(m_showEndWhenSplit, false) && m_document.index().Count() > 0)
        ShowLastBlockEnd();
}

void frmMain::UnpackFinished(const SplitOutcome &outcome)
{
    const QString path = DisplayPath(m_document.path());
    if (outcome.failure == SplitFailure::Cancelled)
        return;
    if (m_document.whole()) {
        // A short text is read whole, as a small plain file is.
        Result<BlockText> text = m_document.ReadWholeText();
        if (text.ok()) {
            BlockText whole = text.value();
            if (Result<void> loaded = txtBox->LoadSource(std::move(whole.source), whole.hints);
                !loaded)
                text = loaded.error();
        }
        if (!text.ok()) {
            m_boxes->warning(OpenFailedMessage(path, text.error()));
            return;
        }
        SetStatus(path);
        return;
    }
    if (outcome.blocks == 0) {
        SetStatus(FailureLine(path)); // stopped before its first block
        return;
    }
    // The text as far as it was unpacked (a failure's outcome may tell what it needed instead).
    QString line = SizeLine(path, m_document.length()) + PackedSuffix(outcome.packedLength);
    if (outcome.ok())
        line += TimingSuffix(outcome.seconds);
    if (outcome.trailingBytes > 0)
        line += TrailingSuffix(outcome.trailingBytes);
    SetStatus(line);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceStatusBar();
}

void frmMain::PlaceStatusBar()
{
    // Only the status bar follows the window: along the bottom edge, full
    // width; and as tall as the status text needs to show whole.
    const int barHeight = std::max(Twips(225), lblState->y() + lblState->height());
    Picture1->setGeometry(0, height() - barHeight, width(), barHeight);
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_centred)
        CentreOnScreen(this);
    m_centred = true;
}

void frmMain::ForgetFile()
{
    ForgetSearch();
    m_document.Forget();
    cmdLoadFile->RemoveAll();
    m_knownBlocks = 0;
    m_followNote.clear();
    m_showEndWhenSplit = false;
    m_moveOnQueued = false;
    m_chasing = false;
}

void frmMain::cmdOpenFile_Click()
{
    if (!MayReplaceView())
        return;
    ForgetFile();

    const QString path = ChooseFileToOpen(*m_dialog);
    if (path.isEmpty())
        return; // cancelled: nothing to tell
    OpenFile(path);
}

void frmMain::OpenPath(const QString &path)
{
    if (!MayReplaceView())
        return;
    ForgetFile();
    OpenFile(path);
}

void frmMain::dragEnterEvent(QDragEnterEvent *event)
{
    if (DraggedFile(event->mimeData()))
        event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent *event)
{
    const std::optional<QString> file = DraggedFile(event->mimeData());
    if (!file)
        return;
    event->acceptProposedAction();
    OpenPath(*file);
}

void frmMain::OpenFile(const QString &path, bool keepEdits)
{
    txtBox->KeepBytes(); // a block on view stays there, and it is read from its file
    const Result<Document::Layout> opened = m_document.Open(path, FileSizeKB);
    if (!opened.ok()) {
        m_boxes->warning(OpenFailedMessage(DisplayPath(path), opened.error()));
        return;
    }
    cmdSaveFile->setEnabled(true);
    if (opened.value() == Document::Layout::Blocks) {
        // The blocks come as they are written.
        m_sizeLine.clear();
        if (m_document.packing() != Packing::None)
            m_sizeLine = UnpackingLine(DisplayPath(path), PackingName(m_document.packing()),
                                       m_document.packedLength());
        SetStatus(m_sizeLine);
        m_splitClock.start();
        return;
    }

    if (keepEdits && txtBox->document()->isModified()) {
        SetStatus(DisplayPath(path));
        return;
    }
    LoadHints hints;
    hints.encoding = m_document.encoding();
    // As long as it was measured: a followed file gains the rest as it comes.
    const Result<QByteArray> bytes = m_document.ReadWholeFile();
    if (!bytes.ok()) {
        m_document.Forget();
        m_boxes->warning(OpenFailedMessage(DisplayPath(path), bytes.error()));
        return;
    }
    txtBox->LoadBytes(bytes.value(), RichTextBox::RichText, hints);
    SetStatus(DisplayPath(path));
}

void frmMain::cmdLoadFile_Click(int index)
{
    m_chasing = false; // a block chosen: the view no longer goes on to the newest
    if (index < 1 || index > m_document.index().Count() || !MayReplaceView())
        return;
    Result<BlockText> block = m_document.ReadBlock(index);
    if (block.ok()) {
        // Read as it is shown: the first screen does not wait for the whole block.
        BlockText text = block.value();
        if (Result<void> loaded = txtBox->LoadSource(std::move(text.source), text.hints); !loaded)
            block = loaded.error();
    }
    if (!block.ok()) {
        // The view and the marks stay as they were: the marked button is what is on view.
        m_boxes->warning(
            OpenFailedMessage(DisplayPath(m_document.BlockPath(index)), block.error()));
        return;
    }
    m_document.setShown(index);
    cmdLoadFile->Mark(index);
    MarkHitsOnView();
}

void frmMain::cmdSaveFile_Click()
{
    SaveView();
}

bool frmMain::SaveView()
{
    const QString path = ChooseFileToSave(*m_dialog);
    if (path.isEmpty())
        return false; // cancelled: nothing to tell
    if (const Result<void> saved = txtBox->SaveFile(path, RichTextBox::PlainText); !saved) {
        m_boxes->warning(QStringLiteral("保存文件 ") + path + QStringLiteral(" 失败\n") +
                         saved.error().reason);
        return false;
    }
    txtBox->document()->setModified(false);
    m_boxes->information(QStringLiteral("保存文件 ") + path + QStringLiteral(" 成功!"));
    return true;
}

void frmMain::cmdOption_Click()
{
    frmOption dialog(*m_boxes, this);
    dialog.exec();
}

void frmMain::cmdAbout_Click()
{
    m_boxes->information(AboutText(), QStringLiteral("关于"));
}

void frmMain::cmdWebLink_Click()
{
    const QUrl url(WebAddress());
    if (!m_launcher->OpenUrl(url))
        m_boxes->warning(QStringLiteral("无法启动浏览器打开 ") + url.toString() +
                         QStringLiteral(",请手动访问这个网址。"));
}

} // namespace tolvane
