# SPDX-License-Identifier: GPL-3.0-or-later
# Reads and drives the running program by widget name over the accessibility
# bus (AT-SPI), as a screen reader would: the status line by its text, a block
# button by its name, the text view's content, the rows of 查找结果 as a
# table; then closes the window.
#
#   a11y.py BLOCK2_PATH LOG_PATH
import subprocess
import sys
import time

import pyatspi


def fail(message):
    sys.exit("FAIL: " + message)


def wait_for(what, find, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def application():
    try:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "tolvane":
                return app
    except Exception:  # an application that went away while it was listed
        pass
    return None


def descendant(root, predicate):
    """The first node under root that predicate holds for; as a screen reader
    does, not among the children of a node that manages its own (a table)."""
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            if predicate(node):
                return node
            if node.getState().contains(pyatspi.STATE_MANAGES_DESCENDANTS):
                continue
            stack.extend(child for child in node if child is not None)
        except Exception:
            continue
    return None


def named(root, role, name):
    return descendant(root, lambda n: n.getRoleName() == role and n.name == name)


def press(button):
    """Presses a button by its action, as a screen reader's user would."""
    action = button.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    action.doAction(names.index("press") if "press" in names else 0)


block2 = open(sys.argv[1], encoding="utf-8").read()
app = wait_for("the program on the accessibility bus", application)
window = wait_for("the main window", lambda: named(app, "filler", "Tolvane V1.6"))
status = wait_for("the status line to read the size and the time",
                  lambda: descendant(window, lambda n: n.getRoleName() == "label"
                                     and "载入时间" in n.name))
print("status line:", status.name)
if " 的大小是 3000 Bytes,3 K,载入时间: " not in status.name:
    fail("the status line reads " + repr(status.name))
for name in ("Tolvane 横幅", "文件内容"):
    if descendant(window, lambda n: n.name == name) is None:
        fail("nothing is named " + name)

button = wait_for("the button of block 2", lambda: named(window, "push button", "第 2 块"))
press(button)
view = named(window, "text", "文件内容")
text = view.queryText()
shown = wait_for("block 2 on view", lambda: text.getText(0, -1) if text.getText(0, -1) else None)
if shown != block2:
    fail("the view shows %r, not block 2" % shown[:80])
if button.getState().contains(pyatspi.STATE_SENSITIVE):
    fail("the button of the block on view can still be pressed")
print("block 2 on view, its button marked")


def keys(*names):
    """Real key presses, sent by the X server to the window that has the focus."""
    subprocess.run(["xdotool", "key", "--delay", "50"] + list(names), check=True)


def focus_window(title):
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout.split()
    if not ids:
        fail("no window titled " + title)
    subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], check=False)
    time.sleep(0.3)


def selected(view):
    text = view.queryText()
    if text.getNSelections() == 0:
        return None
    start, end = text.getSelection(0)
    return text.getText(start, end) or None


def on_view(block):
    button = named(window, "push button", "第 %d 块" % block)
    return button is not None and not button.getState().contains(pyatspi.STATE_SENSITIVE)


# Ctrl+F on the main window opens the find window; F3 finds the next hit,
# in the next block.
focus_window("Tolvane V1.6")
keys("ctrl+f")
find = wait_for("the find window", lambda: descendant(app, lambda n: n.name == "查找内容"))
find.queryEditableText().setTextContents("line 120 ")
focus_window("查找")
keys("F3")
wait_for("block 3 on view with the hit selected",
         lambda: True if on_view(3) and selected(view) == "line 120 " else None)
print("F3 in the find window: block 3 on view, 'line 120 ' selected")

# Ctrl+G asks for a line of the whole file.
focus_window("Tolvane V1.6")
keys("ctrl+g")
wait_for("the go-to-line dialog", lambda: descendant(app, lambda n: n.name == "转到行"))
focus_window("转到行")
subprocess.run(["xdotool", "type", "45"], check=True)
keys("Return")
wait_for("line 45 selected in block 1",
         lambda: True if on_view(1) and (selected(view) or "").startswith("line 45 of") else None)
print("Ctrl+G 45: block 1 on view, line 45 selected")

# Ctrl+PgDn wherever the focus is: the next block, as its button does.
focus_window("Tolvane V1.6")
keys("ctrl+Next")
wait_for("block 2 on view", lambda: True if on_view(2) else None)
print("Ctrl+PgDn: block 2 on view")

# 全部查找 pressed by its action lists the hits in 查找结果, read as a table:
# a row for each hit, its block, its line in the whole file and its text.
pattern = "line 12"
expected = []
offset = 0
for number, line in enumerate(open(sys.argv[2], "rb").read().split(b"\n"), 1):
    if pattern.encode() in line:
        expected.append((str(offset // 1024 + 1), str(number), line.decode()))
    offset += len(line) + 1
find.queryEditableText().setTextContents(pattern)
press(wait_for("the button 全部查找", lambda: descendant(
    app, lambda n: n.getRoleName() == "push button" and n.name.startswith("全部查找"))))
hits = wait_for("the list of 查找结果", lambda: named(app, "table", "查找结果"))
table = hits.queryTable()
wait_for("%d rows listed" % len(expected),
         lambda: True if table.nRows == len(expected) else None)
if table.nColumns != 3:
    fail("查找结果 has %d columns" % table.nColumns)
headers = [table.getColumnDescription(c) for c in range(3)]
if headers != ["块", "行", "内容"] or table.getColumnHeader(2).name != "内容":
    fail("查找结果's headers read %r" % headers)
for row in (0, 1, len(expected) - 1):
    cells = tuple(table.getAccessibleAt(row, c).name for c in range(3))
    if cells != expected[row]:
        fail("row %d of 查找结果 reads %r, not %r" % (row, cells, expected[row]))
table.addRowSelection(3)
wait_for("row 3 selected", lambda: True if table.isRowSelected(3) else None)
if not table.getAccessibleAt(3, 2).getState().contains(pyatspi.STATE_SELECTED):
    fail("the cell of row 3 is not told selected")
print("全部查找 '%s': %d rows read in 查找结果, row 3 selected" % (pattern, table.nRows))

press(named(window, "push button", "取消"))
wait_for("the program to end", lambda: True if application() is None else None)
print("closed by its 取消 button")
