// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "main_window_fixture.h"
#include "tool_windows/find_window.h"
#include "view/rich_text_box.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTextCursor>

#include <algorithm>
#include <vector>

// A main window to find in, with the find windows at hand.
class FindTest : public MainWindowTest {
protected:
    // A log of `lines` numbered lines; `needle` ends the lines listed.
    QString makeLog(const QString &name, int lines, const std::vector<int> &withNeedle)
    {
        QByteArray text;
        for (int line = 1; line <= lines; ++line) {
            text += "line " + QByteArray::number(line) + " of the log, 日志";
            if (std::find(withNeedle.begin(), withNeedle.end(), line) != withNeedle.end())
                text += " needle";
            text += '\n';
        }
        WriteFile(path(name), text);
        return path(name);
    }
    // Opens `file` in a window made with blocks of 1 KB.
    void openSplit(const QString &file)
    {
        open(file);
        ASSERT_GT(window->blockIndex().Count(), 2);
    }
    FindWindow *showFind(const QString &text, bool caseSensitive = false, bool regex = false)
    {
        if (window->isVisible())
            press(window.get(), Qt::Key_F, Qt::ControlModifier);
        else
            window->finder().ShowFind();
        FindWindow *find = window->finder().findWindow();
        EXPECT_TRUE(find && find->isVisible());
        if (!find)
            return nullptr;
        find->findChild<QLineEdit *>(QStringLiteral("txtFind"))->setText(text);
        find->findChild<QCheckBox *>(QStringLiteral("chkMatchCase"))->setChecked(caseSensitive);
        find->findChild<QCheckBox *>(QStringLiteral("chkRegex"))->setChecked(regex);
        return find;
    }
    void waitForSearch()
    {
        EXPECT_TRUE(runUntil([&] { return !window->finder().searching(); }));
        QCoreApplication::processEvents();
        viewText(); // the block shown is in
        QCoreApplication::processEvents();
    }
    // A key pressed where the user would press it: its window is the active one.
    static void press(QWidget *where, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        where->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(where->window()));
        QTest::keyClick(where, key, modifiers);
    }
    RichTextBox *view() const { return find<RichTextBox>(QStringLiteral("txtBox")); }
    // The line of the whole file where the selection starts.
    std::int64_t selectedFileLine() const
    {
        const int block = strip()->marked();
        const std::int64_t before = block > 0 ? window->blockIndex().Block(block).linesBefore : 0;
        return before + view()->PlaceOf(view()->textCursor().selectionStart()).line + 1;
    }
    QString selected() const { return view()->textCursor().selectedText(); }
};
