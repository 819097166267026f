#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program asked to end while it holds blocks: by SIGTERM, SIGINT and
# SIGHUP, and by losing its X server. Each way must leave no block behind.
# The file of the SIGTERM round is named on the command line in GBK bytes, not
# UTF-8, as archives made on other systems unpack them: it must open all the same.
#
#   quit.sh PATH_TO_TOLVANE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
e2e_begin quit "$1"
gone() { ! kill -0 "$1" 2>/dev/null; }

mkdir -p "$work/config"
big="$work/big.log"
for i in $(seq 1 60000); do echo "line $i: 日志 request served in $((i % 97)) ms"; done > "$big"

gbk_name=$(printf '\xd6\xd0\xce\xc4.log') # "中文.log" in GBK
cp "$big" "$work/$gbk_name"

# Starts tolvane on a file (the big one unless named) with its own temporary
# folder; sets $app_pid.
start_app() { # PLATFORM TMP [NAME]
    local name=${3:-big.log}
    mkdir -p "$2"
    (cd "$work" && exec env TMPDIR="$2" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM="$1" \
        ASAN_OPTIONS=detect_leaks=0 "$app" "$name" >"$work/app.log" 2>&1) &
    app_pid=$!
    pids+=("$app_pid")
    wait_for "the blocks of $name" test -s "$2/FILEDATA/${name}3"
}

for sig in TERM INT HUP; do
    echo "-- SIG$sig"
    if [ "$sig" = TERM ]; then start_app offscreen "$work/tmp-$sig" "$gbk_name"; else start_app offscreen "$work/tmp-$sig"; fi
    kill -s "$sig" "$app_pid"
    wait_for "the program to end after SIG$sig" gone "$app_pid"
    [ ! -e "$work/tmp-$sig/FILEDATA" ] || fail "SIG$sig left $(ls -A "$work/tmp-$sig/FILEDATA" | wc -l) files in the block folder"
done

echo "-- the X server goes away"
start_xvfb
start_app xcb "$work/tmp-x"
kill "$xvfb_pid"
wait_for "the program to end without its display" gone "$app_pid"
[ ! -e "$work/tmp-x/FILEDATA" ] || fail "losing the display left $(ls -A "$work/tmp-x/FILEDATA" | wc -l) files in the block folder"
echo "all ways out cleared the blocks"
