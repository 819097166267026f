# SPDX-License-Identifier: GPL-3.0-or-later
# Reads and drives the running program by widget name over the accessibility
# bus (AT-SPI), as a screen reader would: the status line by its text, a block
# button by its name, the text view's content; then closes the window.
#
#   a11y.py BLOCK2_PATH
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
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            if predicate(node):
                return node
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

press(named(window, "push button", "取消"))
wait_for("the program to end", lambda: True if application() is None else None)
print("closed by its 取消 button")
