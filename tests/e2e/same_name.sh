#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two files of the same name, app.log from two folders, opened at once by two
# real programs sharing one temporary folder: both open, the first under the
# usual block names, the second under names of its own (app.log(2)N), each
# block holding its own file's bytes; each program clears only its own blocks
# when it ends (SIGTERM closes the window the orderly way). The blocks of one
# killed by SIGKILL go when the next one starts.
#
#   same_name.sh PATH_TO_TOLVANE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
e2e_begin same-name "$1"
gone() { ! kill -0 "$1" 2>/dev/null; }

mkdir -p "$work/config" "$work/a" "$work/b" "$work/tmp"
printf '[TVN]\nFileSize=16\n' >"$work/config/KESTRO.conf"
blocks="$work/tmp/FILEDATA"
for i in $(seq 1 3000); do echo "server A line $i: 日志 request served in $((i % 97)) ms"; done >"$work/a/app.log"
for i in $(seq 1 2500); do echo "server B line $i: GET /api/v1/orders/$i 200"; done >"$work/b/app.log"
block_bytes=$((16 * 1024))

# start_app NAME FILE: the program on FILE (or no file), in the shared
# temporary folder; sets $app_pid.
start_app() {
    (cd "$work" && exec env TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" \
        QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$app" ${2:+"$2"} \
        >"$work/app-$1.log" 2>&1) &
    app_pid=$!
    pids+=("$app_pid")
}

# whole PREFIX FILE: every block of FILE is there under PREFIX, whole.
whole() {
    local size count last
    size=$(stat -c %s "$2")
    count=$(((size + block_bytes - 1) / block_bytes))
    last=$((size - (count - 1) * block_bytes))
    [ -f "$blocks/$1$count" ] && [ "$(stat -c %s "$blocks/$1$count")" -eq "$last" ]
}

# same PREFIX FILE: the blocks under PREFIX, one after another, are FILE, byte for byte.
same() {
    local size count n
    size=$(stat -c %s "$2")
    count=$(((size + block_bytes - 1) / block_bytes))
    for n in $(seq 1 "$count"); do cat "$blocks/$1$n"; done | cmp -s - "$2" ||
        fail "the blocks $1* are not $2"
    [ ! -e "$blocks/$1$((count + 1))" ] || fail "a block $1$((count + 1)) beyond $2's"
}

count_of() { # PREFIX: how many blocks are named PREFIX and a number
    find "$blocks" -maxdepth 1 -type f -regextype posix-extended \
        -regex ".*/$(printf '%s' "$1" | sed 's/[().]/\\&/g')[0-9]+" | wc -l
}
none_of() { [ "$(count_of "$1")" -eq 0 ]; }

echo "-- two programs, two files named app.log"
start_app first "$work/a/app.log"
first=$app_pid
wait_for "the first program's blocks" whole app.log "$work/a/app.log"
start_app second "$work/b/app.log"
second=$app_pid
wait_for "the second program's blocks" whole 'app.log(2)' "$work/b/app.log"
same app.log "$work/a/app.log"
same 'app.log(2)' "$work/b/app.log"
kill -0 "$second" 2>/dev/null || fail "the second program ended"

echo "-- the second ends: its blocks go, the first's stay"
kill -TERM "$second"
wait_for "the second program to end" gone "$second"
none_of 'app.log(2)' || fail "the second program left its blocks"
same app.log "$work/a/app.log"

echo "-- another takes the names of its own again; killed, its blocks go at the next start"
start_app third "$work/b/app.log"
third=$app_pid
wait_for "the third program's blocks" whole 'app.log(2)' "$work/b/app.log"
{ kill -KILL "$third" && wait "$third"; } 2>/dev/null || true
! none_of 'app.log(2)' || fail "SIGKILL cannot clear; the blocks were expected there"
start_app fourth
fourth=$app_pid
wait_for "the killed program's blocks to go" none_of 'app.log(2)'
same app.log "$work/a/app.log"

echo "-- the first ends: its blocks go"
kill -TERM "$fourth"
wait_for "the fourth program to end" gone "$fourth"
kill -TERM "$first"
wait_for "the first program to end" gone "$first"
[ ! -e "$blocks" ] || fail "blocks were left: $(ls -A "$blocks")"
echo "same name: PASS"
