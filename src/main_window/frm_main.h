#pragma once

#include "block_store/split_file.h"

#include <QWidget>

#include <memory>

class BlockButtons;
class CommonDialog;
class LabelStatusLine;
class Launcher;
class MessageBoxes;
class QLabel;
class QPushButton;
class QSizeGrip;
class RichTextBox;

// The main window: open a file, read it whole or block by block, save what is
// on view. Closing it removes the block files.
class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(SplitEnvironment env = SystemSplitEnvironment(), QWidget *parent = nullptr);
    ~frmMain() override;

    // Tests put scripted stand-ins in place of the real dialog and boxes.
    void setDialog(std::unique_ptr<CommonDialog> dialog);
    void setMessageBoxes(std::unique_ptr<MessageBoxes> boxes);
    void setLauncher(std::unique_ptr<Launcher> launcher);

    QString currentFile() const { return m_currentFile; }

    void cmdOpenFile_Click();
    // Opens `path` as if it had been chosen in the Open dialog (command line, drop).
    void OpenPath(const QString &path);
    bool splitting() const { return m_splitting; }
    // How long a split runs before it shows its progress.
    void setProgressDelay(int ms) { m_progressDelayMs = ms; }
    void cmdLoadFile_Click(int index);
    void cmdSaveFile_Click();
    void cmdOption_Click();
    void cmdAbout_Click();
    void cmdWebLink_Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void CreateControls();
    void Form_Load();
    void Form_Unload();
    void OpenFile(const QString &path);
    SplitResult Split(const QString &path);
    void SetCommandsEnabled(bool on);

    SplitEnvironment m_env;
    std::unique_ptr<CommonDialog> m_dialog;
    std::unique_ptr<MessageBoxes> m_boxes;
    std::unique_ptr<Launcher> m_launcher;
    std::unique_ptr<LabelStatusLine> m_status;
    QString m_currentFile;
    QByteArray m_encoding; // decided once per opened file, used for all its blocks
    bool m_centred = false;
    bool m_unloaded = false;
    bool m_splitting = false;
    bool m_closeAfterSplit = false;
    bool m_saveWasEnabled = false;
    int m_progressDelayMs = 300;

    QLabel *Image1 = nullptr;
    QPushButton *cmdLoadFile0 = nullptr;
    BlockButtons *cmdLoadFile = nullptr;
    RichTextBox *txtBox = nullptr;
    QPushButton *cmdOpenFile = nullptr;
    QPushButton *cmdSaveFile = nullptr;
    QPushButton *cmdOption = nullptr;
    QPushButton *cmdAbout = nullptr;
    QPushButton *cmdWebLink = nullptr;
    QPushButton *cmdCancel = nullptr;
    QWidget *Picture1 = nullptr;
    QLabel *lblState = nullptr;
    QSizeGrip *Label1 = nullptr;
};
