#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The block strip scrolled with the mouse wheel in a real X server shows
# exactly the buttons that are there. With 100 blocks and the strip scrolled
# to its end, the last row holds buttons 98 to 100 only: beside them the banner
# must show, as it does in a window with no blocks at all, and no copy of
# buttons from before the scroll.
#
#   strip.sh PATH_TO_TOLVANE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
e2e_begin strip "$1"
on_fail() { cp "$work"/*.png /tmp/ 2>/dev/null || true; } # the pictures compared
start_xvfb

mkdir -p "$work/tmp" "$work/config"
printf '[TVN]\nFileSize=1\n' > "$work/config/KESTRO.conf"
seq -f "line %g of the log" 1 30000 > "$work/hundred.log"
truncate -s $((100 * 1024)) "$work/hundred.log"
echo "small" > "$work/small.log"

# Starts tolvane on FILE and sets $app_pid, $window, $X and $Y (its top left).
start_app() {
    local tries=0
    for _ in $(seq 200); do
        if [ -z "${app_pid:-}" ] || ! kill -0 "$app_pid" 2>/dev/null; then
            # A fresh server under load has been seen to refuse a client: try again.
            [ $tries -lt 3 ] || fail "the program ended at start"
            tries=$((tries + 1))
            env TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
                ASAN_OPTIONS=detect_leaks=0 "$app" "$1" >"$work/app.log" 2>&1 &
            app_pid=$!
            pids+=("$app_pid")
        fi
        xdotool search --onlyvisible --name "Tolvane V1.6" >/dev/null 2>&1 && break
        sleep 0.1
    done
    wait_for "the window" xdotool search --onlyvisible --name "Tolvane V1.6"
    window=$(xdotool search --onlyvisible --name "Tolvane V1.6" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    sleep 1
}
# Beside button 100 in the last row, over the banner (window pixels 130..450, 53..70).
shoot() { import -window root -crop "320x17+$((X + 130))+$((Y + 53))" "$1"; }

start_app "$work/small.log"
shoot "$work/bare.png"
kill "$app_pid"
app_pid=""
wait_for "the first window to go" sh -c "! xdotool search --onlyvisible --name 'Tolvane V1.6'"

start_app "$work/hundred.log"
wait_for "the blocks" test -s "$work/tmp/FILEDATA/hundred.log100"
strip() { import -window root -crop "480x74+$X+$Y" "$1"; }
strip "$work/top.png"
# Down to the end of the strip: the wheel over the rows, then presses at the
# foot of its scroll bar (clicks are never lost; a wheel turned before the
# pointer's arrival has reached the program is). Until two looks agree.
xdotool mousemove $((X + 200)) $((Y + 40))
sleep 0.5
for _ in $(seq 12); do xdotool click 5; sleep 0.05; done
cp "$work/top.png" "$work/before.png"
for _ in $(seq 8); do
    xdotool mousemove $((X + 484)) $((Y + 70))
    sleep 0.2
    for _ in $(seq 6); do xdotool click 1; sleep 0.1; done
    sleep 0.5
    strip "$work/strip.png"
    still=$(compare -metric AE "$work/before.png" "$work/strip.png" /dev/null 2>&1 || true)
    cp "$work/strip.png" "$work/before.png"
    [ "${still%% *}" -eq 0 ] 2>/dev/null && break
done
moved=$(compare -metric AE "$work/top.png" "$work/strip.png" /dev/null 2>&1 || true)
[ "${moved%% *}" -gt 1000 ] 2>/dev/null || fail "the strip did not scroll"
xdotool mousemove 0 0
sleep 0.5
shoot "$work/scrolled.png"
differing=$(compare -metric AE -fuzz 10% "$work/bare.png" "$work/scrolled.png" /dev/null 2>&1 || true)
[ "${differing%% *}" -lt 100 ] 2>/dev/null ||
    fail "$differing of 5440 pixels beside the last button differ from the bare banner"
echo "beside the last button the banner shows ($differing pixels differ)"
