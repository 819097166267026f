#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a real X server, driven by the mouse and the keyboard
# only: open a small file, open a large one and check its blocks, press a block
# button and save what it shows, change the block size, close the window.
#
#   e2e.sh PATH_TO_TOLVANE [SCREENSHOT.png]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
e2e_begin e2e "$1"
shot=${2:-}
step() { echo "-- $*"; }

window_named() { xdotool search --onlyvisible --name "$1" | tail -n 1; }
# The title a window manager shows for a window (_NET_WM_NAME).
title_of() { xprop -id "$1" -notype _NET_WM_NAME | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'; }
check_title() { [ "$(title_of "$1")" = "$2" ] || fail "the title bar says \"$(title_of "$1")\", not \"$2\""; }
no_window_named() { [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }

# -r: no key repeat. A key held down only because xdotool was kept waiting
# between press and release on a busy machine would otherwise type twice.
start_xvfb 1024x768x24 -r

mkdir -p "$work/tmp" "$work/config" "$work/files"
small="$work/files/small.txt"
big="$work/files/big.log"
printf '第一行 small file\r\n第二行\r\n' > "$small"
for i in $(seq 1 30000); do echo "line $i: 日志 request served in $((i % 97)) ms"; done > "$big"
[ "$(stat -c %s "$big")" -gt $((2 * 512 * 1024)) ] || fail "the large file is too small"

start_app() {
    (cd "$work/files" && exec env TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" \
        QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 "$app" >"$work/app.log" 2>&1) &
    app_pid=$!
    pids+=("$app_pid")
}
start_app
for _ in $(seq 200); do
    [ -n "$(window_named '^Tolvane V1\.6$' 2>/dev/null)" ] && break
    if ! kill -0 "$app_pid" 2>/dev/null; then
        # Seen once under load: a fresh server refused its first client. Try once more.
        grep -q 'could not connect to display' "$work/app.log" && [ -z "${retried:-}" ] || fail "the program ended at start"
        retried=1
        sleep 0.5
        start_app
    fi
    sleep 0.1
done
wait_for "the main window" window_named '^Tolvane V1\.6$'
main=$(window_named '^Tolvane V1\.6$')
check_title "$main" "Tolvane V1.6"
eval "$(xdotool getwindowgeometry --shell "$main")"
MX=$X MY=$Y

# Clicks at x, y inside the main window (the layout's pixels), then moves the
# pointer off the window so that no tooltip covers what the next step looks at.
click_main() { xdotool mousemove $((MX + $1)) $((MY + $2)) click 1 mousemove 0 0; }
# What the screen shows in the box w x h at x, y of the main window: a checksum,
# and how many colours it has (1 when nothing is drawn there).
pixels() { import -window root -crop "$3x$4+$((MX + $1))+$((MY + $2))" rgb:- | md5sum; }
colours() { import -window root -crop "$3x$4+$((MX + $1))+$((MY + $2))" -format %k info:; }
blank_at() { [ "$(colours "$@")" = 1 ]; }
drawn_at() { [ "$(colours "$@")" != 1 ]; }
changed_at() { [ "$(pixels "$1" "$2" "$3" "$4")" != "$5" ]; }
same_at() { [ "$(pixels "$1" "$2" "$3" "$4")" = "$5" ]; }
# Where the first line of the text view (right of the caret) and block button 2
# are drawn, and a part of the banner that no block button of this test covers.
TEXT=(20 77 300 16)
BUTTON2=(72 8 10 8)
BANNER=(200 20 200 40)
wait_for "the banner" drawn_at "${BANNER[@]}"
banner=$(pixels "${BANNER[@]}")
# Puts the pointer and the keyboard focus on a window.
focus() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    xdotool windowfocus --sync "$1" 2>/dev/null || true
}
# Answers the file dialog titled $1 with the path $2.
answer_dialog() {
    wait_for "the dialog $1" window_named "^$1\$"
    local dialog
    dialog=$(window_named "^$1\$")
    check_title "$dialog" "$1"
    focus "$dialog"
    xdotool key ctrl+a
    xdotool type --delay 2 "$2"
    xdotool key Return
    wait_for "the dialog $1 to close" no_window_named "^$1\$"
    xdotool mousemove 0 0
    # The file dialog covers the whole main window. Until the program has
    # drawn the window again, the screen still shows the dialog there, and a
    # part of it that "changed" would only be the dialog's remains.
    wait_for "the main window to be drawn again" same_at "${BANNER[@]}" "$banner"
}
# Closes the message box titled $1 with its OK button.
dismiss_box() {
    wait_for "the message box $1" window_named "^$1\$"
    check_title "$(window_named "^$1\$")" "$1"
    focus "$(window_named "^$1\$")"
    xdotool key Return
    wait_for "the message box $1 to close" no_window_named "^$1\$"
}
save_view_to() {
    click_main 440 135 # 保存(S)...
    answer_dialog "保存文件" "$1"
    dismiss_box "Tolvane"
}

step "open a small file: it is shown whole"
# Each step waits for what the window shows before it goes on, as a user does:
# a click that comes before the program is ready for it would be lost.
wait_for "the empty text view" blank_at "${TEXT[@]}"
click_main 440 102 # 打开(O)...
answer_dialog "打开文件" "$small"
wait_for "the text of the small file" drawn_at "${TEXT[@]}"
save_view_to "$work/shown-small.txt"
cmp "$small" "$work/shown-small.txt" || fail "the small file was not shown as it is"

step "open a large file: it is cut into byte-exact blocks"
no_buttons=$(pixels "${BUTTON2[@]}")
click_main 440 102
answer_dialog "打开文件" "$big"
wait_for "the block buttons" changed_at "${BUTTON2[@]}" "$no_buttons"
mkdir "$work/expected" && (cd "$work/expected" && split -b 524288 -d -a 1 "$big" part)
for n in 1 2 3; do
    cmp "$work/expected/part$((n - 1))" "$work/tmp/FILEDATA/big.log$n" || fail "block $n differs"
done
[ ! -e "$work/tmp/FILEDATA/big.log4" ] || fail "a fourth block"
[ "$(stat -c %a "$work/tmp/FILEDATA")" = 700 ] || fail "the block folder is open to others"

step "press block button 2 and save what it shows"
before=$(pixels "${TEXT[@]}")
click_main 77 12 # button 2 in the first row
wait_for "the text of block 2" changed_at "${TEXT[@]}" "$before"
[ -n "$shot" ] && import -window "$main" "$shot"
save_view_to "$work/shown-block2.txt"
cmp "$work/tmp/FILEDATA/big.log2" "$work/shown-block2.txt" || fail "the saved block differs from block 2"

step "change the block size in the options dialog"
click_main 440 169 # 设置(O)
wait_for "the options dialog" window_named '^设置$'
options=$(window_named '^设置$')
check_title "$options" "设置"
focus "$options"
xdotool key ctrl+a
xdotool type "1024"
eval "$(xdotool getwindowgeometry --shell "$options")"
xdotool mousemove $((X + 134)) $((Y + 114)) click 1 # 确定(Y)
dismiss_box "Tolvane"
grep -qx 'FileSize=1024' "$work/config/KESTRO.conf" || fail "the block size was not stored"

step "close the window: the blocks are gone"
click_main 440 283 # 取消
wait_for "the program to end" bash -c "! kill -0 $app_pid"
[ ! -e "$work/tmp/FILEDATA" ] || fail "the block folder is still there"
echo "1 passed, 0 failed"
