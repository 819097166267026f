#!/usr/bin/env bash
# The block strip scrolled with the mouse wheel in a real X server shows
# exactly the buttons that are there: what is on screen after the scroll must
# match what a full repaint of the window draws.
#
#   strip.sh PATH_TO_TOLVANE
set -euo pipefail
app=$(readlink -f "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-strip-XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cp "$work"/*.png /tmp/ 2>/dev/null || true; exit 1; }
wait_for() {
    local what=$1; shift
    for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "timed out waiting for $what"
}

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for "the X server" test -s "$work/display"
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
wait_for "the X server to answer" xdotool getdisplaygeometry

mkdir -p "$work/tmp" "$work/config"
printf '[TVN]\nFileSize=1\n' > "$work/config/KESTRO.conf"
seq -f "line %g of the log" 1 30000 > "$work/five.log"
truncate -s $((500 * 1024)) "$work/five.log"
env TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    "$app" "$work/five.log" >"$work/app.log" 2>&1 &
pids+=($!)
wait_for "the blocks" test -s "$work/tmp/FILEDATA/five.log500"
wait_for "the window" xdotool search --onlyvisible --name "Tolvane V1.6"
window=$(xdotool search --onlyvisible --name "Tolvane V1.6" | head -1)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
crop="490x75+$X+$Y"
xdotool mousemove $((X + 200)) $((Y + 40))
# To the end, where the last row is short and the banner shows beside it.
for _ in $(seq 12); do xdotool click 5; sleep 0.1; done
for _ in 1 2; do xdotool click 4; sleep 0.1; done
sleep 0.5
import -window root -crop "$crop" "$work/scrolled.png"
# Hidden and shown again, the window draws itself whole.
xdotool windowunmap --sync "$window"; sleep 0.3
xdotool windowmap --sync "$window"; sleep 0.8
import -window root -crop "$crop" "$work/repainted.png"
differing=$(compare -metric AE -fuzz 10% "$work/scrolled.png" "$work/repainted.png" /dev/null 2>&1 || true)
[ "${differing%% *}" -lt 100 ] 2>/dev/null || fail "$differing pixels of the scrolled strip differ from a full repaint"
echo "the scrolled strip matches a full repaint ($differing pixels differ)"
