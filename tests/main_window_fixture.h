// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "main_window/block_buttons.h"
#include "main_window/frm_main.h"
#include "options/block_size.h"
#include "test_support.h"

#include <QPushButton>

#include <memory>

// A main window with a scripted file dialog and recorded message boxes,
// its blocks in the test's own temporary folder.
class MainWindowTest : public TempTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void makeWindow();

    // Opens `file` through the Open command, answering the dialog with it,
    // and waits until its split, if any, has ended.
    void open(const QString &file);
    // Lets the window run until its split has ended.
    void waitForSplit();
    // A text file of numbered lines, `size` bytes long.
    QString makeTextFile(const QString &name, qint64 size);

    template <class T> T *find(const QString &name) const { return window->findChild<T *>(name); }
    QPushButton *blockButton(int i) const
    {
        return find<QPushButton>(QStringLiteral("cmdLoadFile%1").arg(i));
    }
    BlockButtons *strip() const { return find<BlockButtons>(QStringLiteral("blockStrip")); }
    QString viewText() const;
    QString folder() const { return dir() + QStringLiteral("FILEDATA"); }

    std::deque<QString> answers;
    std::vector<ScriptedDialog::Request> requests;
    std::vector<Shown> shown;
    std::unique_ptr<frmMain> window;
};
