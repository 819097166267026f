// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "main_window/block_buttons.h"
#include "main_window/finder.h"
#include "main_window/frm_main.h"
#include "main_window/text_on_view.h"
#include "options/block_size.h"
#include "stand_ins.h"
#include "test_support.h"

#include <QPushButton>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// Holds the split on its thread, at a block, until the test lets it go.
class Gate {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A main window with a scripted file dialog and recorded message boxes,
// its blocks in the test's own temporary folder.
class MainWindowTest : public TempTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A window, its block size the one stored (`blockSizeKB`, when given, is stored first).
    void makeWindow(std::optional<std::int32_t> blockSizeKB = std::nullopt);
    // Stores `kb` as the user's block size, which each window reads as it starts.
    void storeBlockSize(std::int32_t kb);

    // Opens `file` through the Open command, answering the dialog with it,
    // and waits until its split, if any, has ended.
    void open(const QString &file);
    // Holds the split at block `number` until `gate` opens.
    void holdSplitAt(Gate &gate, std::int64_t number);
    // Clicks Open and answers the dialog with `file`, without waiting.
    void startOpen(const QString &file);
    // Lets the window run until `done` holds, for at most ten seconds.
    template <class F> bool runUntil(F done) { return Eventually(done); }
    QString status() const;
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
    std::deque<SaveChoice> saveAnswers; // to "save the edits?", front first; none left: 取消
    std::unique_ptr<frmMain> window;
};
