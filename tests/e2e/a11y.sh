#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program read and driven by widget name over the accessibility bus
# (AT-SPI), in a virtual X server and a private D-Bus session.
#
#   a11y.sh PATH_TO_TOLVANE
set -euo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${TOLVANE_A11Y_SESSION:-}" ]; then
    exec env TOLVANE_A11Y_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
e2e_begin a11y "$1"
start_xvfb

mkdir -p "$work/tmp" "$work/config"
printf '[TVN]\nFileSize=1\n' > "$work/config/KESTRO.conf"
seq -f "line %g of the log" 1 300 > "$work/three.log"
truncate -s 3000 "$work/three.log"
head -c 2048 "$work/three.log" | tail -c 1024 > "$work/block2.txt"

env TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ASAN_OPTIONS=detect_leaks=0 \
    "$app" "$work/three.log" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
/usr/bin/python3 "$(dirname "$0")/a11y.py" "$work/block2.txt" "$work/three.log" || fail "driving it by name"
wait_for "the program to end" sh -c "! kill -0 $app_pid"
[ ! -e "$work/tmp/FILEDATA" ] || fail "closing left the block folder"
echo "read and driven by name over the accessibility bus"
