#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writing one edited 512 KiB block back into a 2 GiB log, against `cp` of
# that log on the same disk (and `cp` then `sync` of the copy: a write-back
# syncs its new file before it renames it over the old one), and the disk
# alone: as many bytes written straight to it from memory (`dd oflag=direct`,
# no copy and no page cache, one write at a time), what the disk takes for
# the bytes with nothing else to do. Three runs each, interleaved, in one run
# of this script.
#
#   bench/write_back_vs_cp.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
bin="$build/bench/bench_write_back"
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
log="$work/big.log"
seq -f "2026-12-14 17:00:00 INFO request %g 日志 served in 12 ms" 1 100000000 | head -c $((2 << 30)) > "$log" || true # seq ends by SIGPIPE
sync

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
field() { sed -E "s/.*$1=([0-9.]+).*/\1/"; }

# Each timed command gets memory freed a moment before (see bench/warm_pages.h).
warm() { "$bin" warm "$log"; }
for run in 1 2 3; do
    warm
    cp_s=$(seconds cp "$log" "$work/copy.log")
    rm -f "$work/copy.log"
    sync
    warm
    cpsync_s=$(seconds sh -c "cp '$log' '$work/copy.log' && sync '$work/copy.log'")
    rm -f "$work/copy.log"
    sync
    warm
    disk_s=$(seconds dd if=/dev/zero of="$work/copy.log" bs=256M count=8 oflag=direct status=none)
    rm -f "$work/copy.log"
    sync
    warm
    same=$("$bin" core "$log" 100 0 | field seconds)
    sync
    warm
    grown=$("$bin" core "$log" 100 100 | field seconds)
    sync
    window=$("$bin" window "$log" 100 warm 2>"$work/window.err" | grep "^window")
    grep -v XDG_RUNTIME "$work/window.err" >&2 || true
    echo "  $window" >&2
    printf 'run %d: cp %s s, cp+sync %s s, disk alone %s s | core same length %s s, grown %s s | window %s s (blocks cut again after %s s, longest wait %s ms)\n' \
        "$run" "$cp_s" "$cpsync_s" "$disk_s" "$same" "$grown" "$(field in_place_s <<<"$window")" \
        "$(field blocks_cut_s <<<"$window")" "$(field longest_gap_ms <<<"$window")"
    awk -v c="$cp_s" -v cs="$cpsync_s" -v d="$disk_s" -v s="$same" -v g="$grown" -v w="$(field in_place_s <<<"$window")" \
        'BEGIN { printf "  ratios to cp: same %.2f, grown %.2f, window %.2f, disk alone %.2f; to cp+sync: same %.2f, grown %.2f, window %.2f\n", s/c, g/c, w/c, d/c, s/cs, g/cs, w/cs }'
    rm -rf "$work/tmp"/*
done
