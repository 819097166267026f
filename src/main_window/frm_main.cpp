// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/frm_main.h"

#include "base/error.h"
#include "block_store/block_record.h"
#include "block_store/split_file.h"
#include "document/document.h"
#include "document/write_back_record.h"
#include "document/write_back_recovery.h"
#include "main_window/about.h"
#include "main_window/artwork.h"
#include "main_window/block_buttons.h"
#include "main_window/display_path.h"
#include "main_window/file_choice.h"
#include "main_window/finder.h"
#include "main_window/follow_view.h"
#include "main_window/interrupted_write_backs.h"
#include "main_window/reading_aids.h"
#include "main_window/split_messages.h"
#include "main_window/status_bar.h"
#include "main_window/status_line.h"
#include "main_window/text_on_view.h"
#include "main_window/write_back_view.h"
#include "options/block_size.h"
#include "options/frm_option.h"
#include "platform/command_button.h"
#include "platform/common_dialog.h"
#include "platform/launcher.h"
#include "platform/message_boxes.h"
#include "platform/settings.h"
#include "platform/twips.h"
#include "platform/window_helpers.h"
#include "text/file_kind.h"
#include "version.h"
#include "view/rich_text_box.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <memory>
#include <utility>

namespace tolvane {

// The flags give a title bar, system menu, minimize and close buttons, but no maximize button.
// Both prompt objects are parented to this window.
frmMain::frmMain(SplitEnvironment env, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_env(std::move(env)), m_prompts{std::make_unique<QtCommonDialog>(this),
                                       std::make_unique<QtMessageBoxes>(this)},
      m_launcher(std::make_unique<DesktopLauncher>()), m_document(m_env)
{
    // The parts take references to txtBox and cmdLoadFile, so the controls must exist first.
    // Form_Load then reads settings and uses m_prompts, which the parts share.
    CreateControls();
    CreateParts();
    Form_Load();
    m_atExit.Arm([this] { Form_Unload(); }); // after Form_Load has used what unloading uses
}

frmMain::~frmMain() = default;

void frmMain::CreateControls()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tolvane V" TOLVANE_VERSION));
    setWindowIcon(WindowIcon());
    // Sizes and places are given in twips; Twips and TwipsRect turn them into pixels.
    resize(Twips(7380), Twips(5085));

    // A click on the banner runs the same handler as the web link button.
    Image1 = MakeBanner(this, [this] { cmdWebLink_Click(); });
    // The hidden button is handed to BlockButtons below, and it still has a place in the tab
    // order.
    cmdLoadFile0 = MakeCommandButton(this, "cmdLoadFile0", QStringLiteral("0"),
                                     TwipsRect(2370, 210, 465, 315), QString());
    cmdLoadFile0->hide();

    txtBox = new RichTextBox(this);
    txtBox->setObjectName(QStringLiteral("txtBox"));
    txtBox->setAccessibleName(QStringLiteral("文件内容"));
    txtBox->setGeometry(TwipsRect(60, 1110, 5805, 3675));
    // Tab moves focus out of the view instead of typing a tab character.
    txtBox->setTabChangesFocus(true);

    cmdOpenFile =
        MakeCommandButton(this, "cmdOpenFile", QStringLiteral("打开(&O)..."),
                          TwipsRect(6000, 1350, 1215, 375), QStringLiteral("打开大容量文件"));
    cmdSaveFile =
        MakeCommandButton(this, "cmdSaveFile", QStringLiteral("保存(&S)..."),
                          TwipsRect(6000, 1860, 1215, 345), QStringLiteral("保存分段文件"));
    cmdOption = MakeCommandButton(this, "cmdOption", QStringLiteral("设置(&O)"),
                                  TwipsRect(6000, 2370, 1215, 345), QStringLiteral("设置"));
    cmdAbout = MakeCommandButton(this, "cmdAbout", QStringLiteral("关于(&A)"),
                                 TwipsRect(6000, 2880, 1215, 375), QStringLiteral("关于Quenlet"));
    cmdWebLink =
        MakeCommandButton(this, "cmdWebLink", QStringLiteral("软件网站(&E)"),
                          TwipsRect(6000, 3450, 1215, 375), QStringLiteral("访问Dorvik工作室"));
    cmdCancel = MakeCommandButton(this, "cmdCancel", QStringLiteral("取消"),
                                  TwipsRect(6000, 4080, 1215, 345), QStringLiteral("退出"));
    connect(cmdOpenFile, &QPushButton::clicked, this, &frmMain::cmdOpenFile_Click);
    connect(cmdSaveFile, &QPushButton::clicked, this, &frmMain::cmdSaveFile_Click);
    connect(cmdOption, &QPushButton::clicked, this, &frmMain::cmdOption_Click);
    connect(cmdAbout, &QPushButton::clicked, this, &frmMain::cmdAbout_Click);
    connect(cmdWebLink, &QPushButton::clicked, this, &frmMain::cmdWebLink_Click);
    // Save stays off until OpenFile has opened a file and enables it.
    cmdSaveFile->setEnabled(false);
    // Cancel closes the window, so it goes through closeEvent and may be refused there.
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    // The three status bar widgets are kept for ShowStatus and resizeEvent, which lay them out
    // again.
    const StatusBar bar = MakeStatusBar(this);
    Picture1 = bar.bar;
    lblState = bar.text;
    Label1 = bar.grip;

    cmdLoadFile = new BlockButtons(cmdLoadFile0, this);
    // The strip is StripRows rows of 360 twips, plus 30 twips.
    cmdLoadFile->setGeometry(0, 0, Twips(7380), Twips(30 + 360 * BlockButtons::StripRows));
    connect(cmdLoadFile, &BlockButtons::clicked, this, &frmMain::cmdLoadFile_Click);
    cmdLoadFile->setBanner(Image1);
    // The banner under the strip is the web link, as long as the web link button works.
    connect(cmdLoadFile, &BlockButtons::backgroundClicked, this, [this] {
        if (cmdWebLink->isEnabled())
            cmdWebLink_Click();
    });

    // Tab order: the view, Open, Save, About, web link, Cancel, then Options.
    SetTabOrder({txtBox, cmdOpenFile, cmdSaveFile, cmdAbout, cmdWebLink, cmdCancel, cmdLoadFile0,
                 cmdOption});
    txtBox->setFocus();
    // Dropped files go through OpenPath, which asks MayReplace just as the Open button does.
    AcceptFileDrops(this, [this](const QString &path) { OpenPath(path); });
}

void frmMain::CreateParts()
{
    // The status line is made first because every later part takes it.
    m_status = new StatusLine(m_document, this);
    connect(m_status, &StatusLine::changed, this, &frmMain::ShowStatus);
    m_onView = new TextOnView(m_document, *txtBox, *cmdLoadFile, m_prompts, this);
    // TextOnView serves as the Finder's host.
    m_finder = new Finder(m_document, *m_onView, *m_status);
    // Reopening forgets the old file, then opens the path with keepEdits true, so a view holding
    // edits is not loaded over.
    m_follow = new FollowView(m_document, *m_onView, *txtBox, *cmdLoadFile, *m_status,
                              [this](const QString &path) {
                                  ForgetFile();
                                  OpenFile(path, true);
                              });
    m_writeBack = new WriteBackView(m_document, *txtBox, *m_onView, *m_status, m_prompts,
                                    m_env.freeSpace, this);
    AddReadingAids(m_document, *txtBox, *m_onView, m_prompts, Picture1);
    // Each newly shown block gets the marks of the listed hits again.
    connect(m_onView, &TextOnView::blockShown, m_finder, &Finder::MarkHitsOnView);
    connect(&m_document, &Document::splitFinished, this, &frmMain::SplitFinished);

    // Each shortcut is owned by the window and runs the given action on the given part.
    const auto key = [this](QKeyCombination keys, auto *part, auto action) {
        connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, part, action);
    };
    // Escape goes to m_writeBack->StopOr first, and the action it is handed clicks Cancel, which
    // closes the window.
    key(Qt::Key_Escape, this, [this] { m_writeBack->StopOr([this] { cmdCancel->click(); }); });
    key(Qt::CTRL | Qt::Key_O, this, &frmMain::cmdOpenFile_Click);
    key(Qt::CTRL | Qt::Key_F, m_finder, &Finder::ShowFind);
    key(Qt::Key_F3, m_finder, &Finder::FindNext);
    key(Qt::SHIFT | Qt::Key_F3, m_finder, &Finder::FindPrevious);
    key(Qt::CTRL | Qt::Key_G, m_onView, &TextOnView::AskForLine);
    key(Qt::CTRL | Qt::Key_PageDown, m_onView, &TextOnView::ShowNextBlock);
    key(Qt::CTRL | Qt::Key_PageUp, m_onView, &TextOnView::ShowPreviousBlock);
    key(Qt::CTRL | Qt::Key_T, m_follow, &FollowView::Toggle);
}

void frmMain::Form_Load()
{
    txtBox->setAutoVerbMenu(true);
    // A missing setting comes as MissingSetting, which BlockSizeFromStored turns into a block
    // size.
    FileSizeKB =
        BlockSizeFromStored(GetSetting(SettingsApp, SettingsSection, SettingsKey, MissingSetting));
    // Blocks of windows that were killed would only eat the space the next split needs.
    BlockRecord::ClearLeftovers(m_env.tempDir);
    // Write-backs a killed window left unfinished: finished, or their copies
    // named, once the window is on screen.
    const InterruptedWriteBacks interrupted = FinishInterruptedWriteBacks(WriteBackRecordFolder());
    // The message text and whether to warn are worked out now. The zero-delay timer shows the box
    // only once the event loop runs. A warning is used when any copy was kept, plain information
    // otherwise.
    if (!interrupted.empty())
        QTimer::singleShot(0, this,
                           [this, warn = !interrupted.kept.empty(),
                            text = InterruptedWriteBacksMessage(interrupted)] {
                               if (warn)
                                   m_prompts.boxes->warning(text);
                               else
                                   m_prompts.boxes->information(text);
                           });
}

void frmMain::Form_Unload()
{
    // Unloading runs once, whether closeEvent or the exit hook calls it first. Disarming keeps the
    // hook from running it again at exit. The finder is closed before the document.
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_atExit.Disarm();
    m_finder->Close();
    m_document.Close();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // A close is refused when MayReplace says no, unless the window is already unloaded or EndNow
    // forced it.
    if (!m_unloaded && !m_endNow && !m_onView->MayReplace()) {
        event->ignore();
        return;
    }
    hide(); // off the screen at once: thousands of blocks on disk take seconds to remove
    Form_Unload();
    event->accept();
}

void frmMain::EndNow()
{
    // Setting m_endNow makes closeEvent skip the MayReplace question.
    m_endNow = true;
    close();
}

void frmMain::setProgressDelay(int ms)
{
    m_status->setProgressDelay(ms);
}

void frmMain::ShowStatus(const QString &text)
{
    // The path is shown through DisplayPath; listeners get the bare text.
    SetStatusText({Picture1, lblState, Label1}, this, text, DisplayPath(m_document.path()));
    emit statusChanged(text);
}

// A cancelled split shows no whole text. Any warning is shown before FollowView places the view.
void frmMain::SplitFinished(const SplitOutcome &outcome)
{
    // A compressed file's short text is read whole, as a small plain file is.
    if (m_document.whole() && outcome.failure != SplitFailure::Cancelled &&
        m_onView->ShowWholeText())
        m_status->ShowSize();
    const QString warning =
        SplitWarning(DisplayPath(m_document.path()), DisplayPath(m_env.tempDir), outcome);
    if (!warning.isEmpty())
        m_prompts.boxes->warning(warning);
    m_follow->SplitFinished();
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    // The base class resizes first, then the status bar is laid out to the new width.
    QWidget::resizeEvent(event);
    PlaceStatusBar({Picture1, lblState, Label1}, this);
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window is centred only on its first show, so later shows keep where the user moved it.
    if (!m_centred)
        CentreOnScreen(this);
    m_centred = true;
}

// Called before each open: the search, document, buttons, status line and follow state are all
// cleared.
void frmMain::ForgetFile()
{
    m_finder->ForgetSearch();
    m_document.Forget();
    cmdLoadFile->RemoveAll();
    m_status->Forget();
    m_follow->Forget();
}

void frmMain::cmdOpenFile_Click()
{
    // The file is forgotten before the dialog opens, so cancelling the dialog leaves no file open.
    if (!m_onView->MayReplace())
        return;
    ForgetFile();
    const QString path = ChooseFileToOpen(*m_prompts.dialog);
    if (path.isEmpty())
        return; // cancelled: nothing to tell
    OpenFile(path);
}

void frmMain::OpenPath(const QString &path)
{
    if (!m_onView->MayReplace())
        return;
    ForgetFile();
    OpenFile(path);
}

void frmMain::OpenFile(const QString &path, bool keepEdits)
{
    txtBox->KeepBytes(); // a block on view stays there, and it is read from its file
    // The callback answers the binary question: choosing answer 0 means open the file anyway.
    const Result<Document::Layout> opened =
        m_document.Open(path, FileSizeKB, [this, &path](const FileKind &kind) {
            return m_prompts.boxes->ask(BinaryQuestion(DisplayPath(path), kind), BinaryAnswers(),
                                        1) == 0;
        });
    // A failed open shows a warning, and Save keeps its earlier state.
    if (!opened.ok()) {
        m_prompts.boxes->warning(OpenFailedMessage(DisplayPath(path), opened.error()));
        return;
    }
    if (opened.value() == Document::Layout::Declined)
        return; // as an Open cancelled: nothing to tell
    cmdSaveFile->setEnabled(true);
    // Only a file laid out whole is loaded here. When reopening with edits kept, the view is left
    // as it is.
    const bool load = opened.value() == Document::Layout::Whole &&
                      !(keepEdits && txtBox->document()->isModified());
    // If the whole text cannot be shown, Opened is not called.
    if (load && !m_onView->ShowWholeFile())
        return;
    m_status->Opened();
}

void frmMain::cmdLoadFile_Click(int index)
{
    // The index of the clicked block button is passed straight on as the block to show.
    m_onView->Show(index);
}

void frmMain::cmdSaveFile_Click()
{
    m_onView->Save();
}

void frmMain::cmdOption_Click()
{
    // The options dialog is modal; exec returns when it closes.
    frmOption dialog(*m_prompts.boxes, this);
    dialog.exec();
}

void frmMain::cmdAbout_Click()
{
    m_prompts.boxes->information(AboutText(), QStringLiteral("关于"));
}

void frmMain::cmdWebLink_Click()
{
    // When the browser cannot be started, the warning shows the address so the user can visit it
    // by hand.
    const QUrl url(WebAddress());
    if (!m_launcher->OpenUrl(url))
        m_prompts.boxes->warning(QStringLiteral("无法启动浏览器打开 ") + url.toString() +
                                 QStringLiteral(",请手动访问这个网址。"));
}

} // namespace tolvane
