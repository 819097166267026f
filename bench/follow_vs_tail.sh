#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Following a growing log, against `tail -F` where it is the anchor.
#
#   bench/follow_vs_tail.sh BUILD_DIR WORK_DIR [IDLE_SECONDS]
#
# - A line appended by another process, until it is in the view (last block on
#   view, at its end): median of 100 appends 20 ms apart, beside tail -F on the
#   same file; for a 2 MiB and a 2 GiB log.
# - Processor time while following a log nothing is written to (60 s unless
#   IDLE_SECONDS says otherwise).
# - A writer appending 1 GiB at full speed: its time, the time until the
#   window's blocks hold every byte (then checked byte for byte), the longest
#   the window went without running its events, memory, and processor time;
#   the follower alone too, without a window. Three runs each, as they come
#   and `warm` (pages freed a moment before, see bench_follow.cpp), then the
#   memory of the 2,048 block buttons alone.
set -euo pipefail
build=$1
work=$2
idle=${3:-60}
bin="$build/bench/bench_follow"
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp" # the blocks, beside the logs
seq -f "2026-12-13 21:00:00 INFO request %g 日志 served in 12 ms" 1 100000 > "$work/lines"
head -c $((2 << 20)) "$work/lines" > "$work/small.log"
rm "$work/lines"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { sed -E "s/.*$1=([0-9.]+).*/\1/"; }

latency() { # FILE_LABEL FILE
    local t tail_ms
    cp "$2" "$work/followed.log"
    t=$("$bin" latency "$work/followed.log" 100 2>/dev/null | grep '^tolvane')
    cp "$2" "$work/tailed.log"
    tail_ms=$("$bin" tail "$work/tailed.log" 100 2>/dev/null | grep '^tail' | field median_ms)
    printf '  %s: tolvane median %s ms (p90 %s ms), tail -F median %s ms\n' "$1" \
        "$(field median_ms <<<"$t")" "$(field p90_ms <<<"$t")" "$tail_ms" >&2
    rm -rf "$work/tmp"/* "$work/followed.log" "$work/tailed.log"
    field median_ms <<<"$t"
}

echo "A line appended, until it is in the view (target: within 100 ms)" >&2
small=$(latency "2 MiB log" "$work/small.log")
for _ in $(seq 1024); do cat "$work/small.log"; done > "$work/big.log"
big=$(latency "2 GiB log" "$work/big.log")
rm -f "$work/big.log"
printf '  2 GiB / 2 MiB: %.2f   (target <= 1.50)\n' "$(awk -v a="$big" -v b="$small" 'BEGIN { print a / b }')"

echo
echo "Following with nothing written, ${idle} s (target: under 0.1 % of a core)"
cp "$work/small.log" "$work/quiet.log"
"$bin" idle "$work/quiet.log" "$idle" 2>/dev/null | sed 's/^/  /'
rm -rf "$work/tmp"/* "$work/quiet.log"

echo
echo "A writer appending 1 GiB at full speed (target: blocks complete by 1.2 x its time)"
for mode in flood core; do
    for warm in "" warm; do
        lines=()
        for _ in 1 2 3; do
            cp "$work/small.log" "$work/flood.log"
            sync "$work" 2>/dev/null || sync
            lines+=("$("$bin" "$mode" "$work/flood.log" 1024 ${warm:+"$warm"} 2>/dev/null | grep "^$mode")")
            rm -rf "$work/tmp"/* "$work/flood.log"
        done
        printf '  %s\n' "${lines[@]}"
        printf '  %s %s: median ratio %s\n' "$mode" "$warm" \
            "$(printf '%s\n' "${lines[@]}" | field ratio | median)"
    done
done
cp "$work/small.log" "$work/flood.log"
printf '  %s\n' "$("$bin" buttons "$work/flood.log" 2048 2>/dev/null | grep '^buttons')"
rm -rf "$work/tmp"/* "$work/flood.log"
