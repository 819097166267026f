#!/usr/bin/env bash
# From starting the program on a 2 GiB log to its first screen of text, and the
# peak memory of that run; beside glogg on the same file when glogg is installed
# (glogg shows nothing until its index pass ends; `glogg -dddd` logs when it does).
#
#   bench/open_vs_glogg.sh BUILD_DIR WORK_DIR      (needs a display: xvfb-run -a ...)
set -euo pipefail
build=$1 work=$2
log="$work/two-gib.log"
set +o pipefail # yes ends on a broken pipe
yes "2026-12-12 21:30:00 INFO request served in 12 ms, user=alice session=0a1b2c3d 用户登录成功" |
    head -c $((2 * 1024 * 1024 * 1024)) > "$log"
set -o pipefail
cat "$log" > /dev/null
now() { date +%s.%N; }

best_tolvane="" peak_tolvane=""
for i in 1 2 3; do
    rm -rf "$work/tmp" && mkdir -p "$work/tmp"
    start=$(now)
    out=$(/usr/bin/time -f 'peak_kb=%M' "$build/bench/bench_open" "$log" "$work/tmp" 2>&1)
    painted=$(sed -nE 's/.*first_block_painted_at=([0-9.]+).*/\1/p' <<<"$out")
    t=$(awk -v a="$start" -v b="$painted" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best_tolvane" ] || awk -v a="$t" -v b="$best_tolvane" 'BEGIN { exit !(a < b) }'; then
        best_tolvane=$t
        peak_tolvane=$(sed -nE 's/.*peak_kb=([0-9]+).*/\1/p' <<<"$out")
    fi
done
printf 'tolvane FILE on 2 GiB to the first block painted: %s s, peak memory %s KiB (best of 3)\n' \
    "$best_tolvane" "$peak_tolvane"

command -v glogg >/dev/null || { echo "glogg is not installed: no comparison"; exit 0; }
best_glogg=""
for i in 1 2 3; do
    start=$(now)
    glogg -dddd "$log" >"$work/glogg.log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do grep -q 'Sending indexingFinished' "$work/glogg.log" && break; sleep 0.05; done
    peak_glogg=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    stamp=$(sed -nE 's/^- ([0-9:.]+) .*Sending indexingFinished.*/\1/p' "$work/glogg.log")
    shown=$(date -d "today $stamp" +%s.%N)
    t=$(awk -v a="$start" -v b="$shown" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best_glogg" ] || awk -v a="$t" -v b="$best_glogg" 'BEGIN { exit !(a < b) }'; then
        best_glogg=$t
    fi
done
printf 'glogg FILE on the same file to its first screen:    %s s, peak memory %s KiB (best of 3)\n' \
    "$best_glogg" "$peak_glogg"
printf 'tolvane / glogg: %.2f (target <= 0.25)\n' "$(awk -v a="$best_tolvane" -v b="$best_glogg" 'BEGIN { print a / b }')"
