#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the user waits for in the real window, beside the core and the anchor,
# in one run: a 1 GiB log, plain and packed (gzip -1 in two members, zstd,
# xz -1), opened in the window (bench_open on the offscreen platform) until
# every block is whole and every button made; the same file through the core
# alone (bench_split); and the anchor: `cp` for the plain file, `igzip -dc`,
# `zstd -dc`, `xz -dc` for the packed ones. Three runs each, interleaved,
# each command given memory freed a moment before (see bench/warm_pages.h);
# block 1 painted after the Open, the window's longest wait, processor time
# and peak memory above the window's idle size beside, and whether the
# core's blocks, joined in order, are the text byte for byte. A log of
# realistic lines can be put at WORK_DIR/log.txt
# first; otherwise one of numbered lines is made.
#
#   bench/window_vs_tools.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
mkdir -p "$work/tmp"
for tool in igzip:isal zstd:zstd xz:xz-utils; do
    command -v "${tool%%:*}" >/dev/null ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${tool#*:}" >/dev/null
done
log="$work/log.txt"
if [ ! -s "$log" ]; then
    seq -f "2026-12-14 16:00:00 INFO [api] request %g 日志 served in 12 ms user=alice" 1 100000000 |
        head -c $((1 << 30)) > "$log" || true # seq ends by SIGPIPE
fi
half=$(($(stat -c %s "$log") / 2))
[ -s "$log.gz" ] || { head -c $half "$log" | gzip -1; tail -c $half "$log" | gzip -1; } > "$log.gz"
[ -s "$log.zst" ] || zstd -q -c "$log" > "$log.zst"
[ -s "$log.xz" ] || xz -T2 -1 -c "$log" > "$log.xz"

field() { sed -E "s/.* $1=([0-9.]+).*/\1/"; }
secs() { # COMMAND... -> wall seconds
    local t0 t1
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
anchor() { # FILE
    case $1 in
    *.gz) secs igzip -dc "$1" ;; *.zst) secs zstd -dc "$1" ;; *.xz) secs xz -dc "$1" ;;
    *) secs cp "$1" "$work/copy"; rm -f "$work/copy" ;;
    esac
}
warm() { "$build/bench/bench_write_back" warm "$log"; }
printf '%-8s %8s %8s %8s %7s %7s %9s %8s %9s %9s %6s\n' file window core anchor w/a c/a block1_ms wait_ms cpu_s "peak_MiB" exact
for file in "$log" "$log.gz" "$log.zst" "$log.xz"; do
    cat "$file" > /dev/null
    for _ in 1 2 3; do
        rm -rf "$work/tmp" && mkdir -p "$work/tmp"
        warm
        out=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_open" "$file" "$work/tmp" 2>/dev/null)
        opened=$(grep '^open_at=' <<<"$out" | sed 's/open_at=//')
        last=$(grep '^split_ended_at=' <<<"$out")
        window=$(awk -v a="$opened" -v b="$(sed -E 's/split_ended_at=([0-9.]+).*/\1/' <<<"$last")" \
            'BEGIN { printf "%.3f", b - a }')
        rm -rf "$work/tmp" && mkdir -p "$work/tmp"
        warm
        core=$("$build/bench/bench_split" "$file" 512 "$work/tmp" | sed -nE 's/^seconds=([0-9.]+).*/\1/p')
        # Byte-exact: the blocks, joined in order, are the text.
        base=${file##*/}
        joined() { local n=1; while [ -f "$work/tmp/FILEDATA/$base$n" ]; do cat "$work/tmp/FILEDATA/$base$n"; n=$((n + 1)); done; }
        exact=yes
        joined | cmp -s - "$log" || exact=NO
        rm -rf "$work/tmp" && mkdir -p "$work/tmp"
        warm
        tool=$(anchor "$file")
        block1=$(awk -v a="$opened" -v b="$(grep '^first_block_painted_at=' <<<"$out" | sed 's/.*=//')" \
            'BEGIN { printf "%.0f", (b - a) * 1000 }')
        cpu=$(awk -v u="$(field cpu_user_s <<<" $last")" -v s="$(field cpu_sys_s <<<" $last")" \
            'BEGIN { printf "%.2f", u + s }')
        peak=$(awk -v p="$(field peak_kb <<<" $last")" -v i="$(field idle_kb <<<" $last")" \
            'BEGIN { printf "%.1f", (p - i) / 1024 }')
        printf '%-8s %8s %8s %8s %7.2f %7.2f %9s %8s %9s %9s %6s\n' "${file##*.}" "$window" "$core" "$tool" \
            "$(awk -v a="$window" -v b="$tool" 'BEGIN { print a / b }')" \
            "$(awk -v a="$core" -v b="$tool" 'BEGIN { print a / b }')" "$block1" \
            "$(field longest_gui_gap_ms <<<" $last")" "$cpu" "$peak" "$exact"
    done
done
