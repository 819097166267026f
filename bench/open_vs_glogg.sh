#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The first block readable after Open (button 1 there and, pressed, its text
# painted), from starting the program:
#   - an 8 GiB log against a 64 MiB one (the split runs in the background, so
#     the size of the file must not matter);
#   - a 2 GiB log against glogg's first screen on the same file (glogg shows
#     nothing until its index pass ends; `glogg -dddd` logs when it does),
#     warm, and cold after dropping the page cache (root only);
#   - the longest the window went without handling a 10 ms timer while the
#     2 GiB split ran.
#
#   bench/open_vs_glogg.sh BUILD_DIR WORK_DIR      (needs a display: xvfb-run -a ...)
set -euo pipefail
build=$1 work=$2
now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
make_log() { # PATH BYTES
    set +o pipefail # yes ends on a broken pipe
    yes "2026-12-12 21:30:00 INFO request served in 12 ms, user=alice session=0a1b2c3d 用户登录成功" |
        head -c "$2" > "$1"
    set -o pipefail
}
drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }
can_drop=0
[ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ] && can_drop=1

# Prints "seconds_to_first_block longest_gap_ms peak_kb" for one run of bench_open.
tolvane_once() { # FILE COLD
    rm -rf "$work/tmp" && mkdir -p "$work/tmp"
    [ "$2" = cold ] && drop_caches
    local start out painted gap peak
    start=$(now)
    out=$(/usr/bin/time -f 'peak_kb=%M' "$build/bench/bench_open" "$1" "$work/tmp" 2>&1)
    painted=$(sed -nE 's/.*first_block_painted_at=([0-9.]+).*/\1/p' <<<"$out")
    gap=$(sed -nE 's/.*longest_gui_gap_ms=([0-9]+).*/\1/p' <<<"$out")
    peak=$(sed -nE 's/.*peak_kb=([0-9]+).*/\1/p' <<<"$out")
    echo "$(awk -v a="$start" -v b="$painted" 'BEGIN { printf "%.3f", b - a }') $gap $peak"
}
best_of() { # N FILE COLD -> best line by time
    for _ in $(seq "$1"); do tolvane_once "$2" "$3"; done | sort -n | head -1
}

echo "Making logs of 64 MiB, 2 GiB and 8 GiB in $work ..."
make_log "$work/small.log" $((64 * 1024 * 1024))
make_log "$work/two-gib.log" $((2 * 1024 * 1024 * 1024))
for _ in 1 2 3 4; do cat "$work/two-gib.log"; done > "$work/eight-gib.log"

read -r small _ _ <<<"$(best_of 3 "$work/small.log" warm)"
read -r eight _ _ <<<"$(best_of 3 "$work/eight-gib.log" warm)"
printf 'first block readable, warm (best of 3): 64 MiB %s s, 8 GiB %s s, 8 GiB / 64 MiB %s (target <= 1.5)\n' \
    "$small" "$eight" "$(ratio "$eight" "$small")"
rm -f "$work/eight-gib.log"

log="$work/two-gib.log"
read -r warm gap peak <<<"$(best_of 3 "$log" warm)"
printf 'tolvane FILE on 2 GiB, first block readable, warm: %s s, peak memory %s KiB (best of 3)\n' "$warm" "$peak"
worst_gap=0
for _ in 1 2 3; do
    read -r _ g _ <<<"$(tolvane_once "$log" warm)"
    [ "$g" -gt "$worst_gap" ] && worst_gap=$g
done
printf 'longest wait of the window during the 2 GiB split: %s ms (worst of 3, target <= 50)\n' "$worst_gap"
cold=""
if [ "$can_drop" = 1 ]; then
    read -r cold _ _ <<<"$(best_of 3 "$log" cold)"
    printf 'tolvane FILE on 2 GiB, first block readable, cold: %s s (best of 3)\n' "$cold"
else
    echo "not root: the cold runs, which drop the page cache, are skipped"
fi

command -v glogg >/dev/null || { echo "glogg is not installed (apt-get install glogg): no comparison"; exit 0; }
glogg_once() { # COLD
    [ "$1" = cold ] && drop_caches
    local start pid stamp shown
    start=$(now)
    glogg -dddd "$log" >"$work/glogg.log" 2>&1 &
    pid=$!
    for _ in $(seq 1200); do grep -q 'Sending indexingFinished' "$work/glogg.log" && break; sleep 0.05; done
    kill "$pid"; wait "$pid" 2>/dev/null || true
    stamp=$(sed -nE 's/^- ([0-9:.]+) .*Sending indexingFinished.*/\1/p' "$work/glogg.log")
    shown=$(date -d "today $stamp" +%s.%N)
    awk -v a="$start" -v b="$shown" 'BEGIN { printf "%.3f\n", b - a }'
}
glogg_warm=$(for _ in 1 2 3; do cat "$log" >/dev/null; glogg_once warm; done | sort -n | head -1)
printf 'glogg FILE on the same file to its first screen, warm: %s s (best of 3)\n' "$glogg_warm"
printf 'tolvane / glogg, warm: %s (target <= 0.05)\n' "$(ratio "$warm" "$glogg_warm")"
if [ -n "$cold" ]; then
    glogg_cold=$(for _ in 1 2 3; do glogg_once cold; done | sort -n | head -1)
    printf 'glogg FILE on the same file to its first screen, cold: %s s (best of 3)\n' "$glogg_cold"
    printf 'tolvane / glogg, cold: %s (target <= 0.05)\n' "$(ratio "$cold" "$glogg_cold")"
fi
