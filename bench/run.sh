#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Speed of Tolvane against its peers, each figure a ratio measured in the same run.
#
#   bench/run.sh [BUILD_DIR]      (default: build-bench, built here in Release)
#
# Buttons and presses: 32,767 block buttons created and removed; a block button
# pressed until its text is painted (offscreen platform), best of 3 and 5.
#
# Open: `tolvane FILE` on a 2 GiB log until its first block is painted, beside
# glogg when it is installed (bench/open_vs_glogg.sh).
#
# Find: a 2 GiB log split into 512 KiB blocks, every hit counted, against
# ripgrep and grep (bench/find_vs_grep.sh; ripgrep is installed if missing).
#
# Compressed logs: a 1 GiB log in each format unpacked into blocks against the
# format's own tool, and block 1 painted after Open (bench/unpack_vs_tools.sh).
#
# Following: a line appended until it is in the view, against tail -F; idle
# processor time; a 1 GiB writer at full speed (bench/follow_vs_tail.sh).
#
# The window beside the core and each format's tool (bench/window_vs_tools.sh);
# writing an edited block back into a 2 GiB log, beside cp (bench/write_back_vs_cp.sh).
#
# The longest waits of the window (bench_waits, offscreen platform): a 64 MiB
# block pressed while a 3 GiB log is split, a 64 MiB block of 27 MB lines,
# 反向 全部查找 listing 15 million lines, 32,767 buttons made (about 8 GB of
# files and blocks, made in the work folder).
#
# Split: a 1 GiB file cut into 512 KiB blocks, warm cache, same file system,
# by SplitFile, by `cp` of the whole file and by `split -b 512K`; best of 5 each.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_split bench_ui bench_open bench_find bench_follow bench_results bench_write_back bench_waits >/dev/null
if ! command -v rg >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends ripgrep >/dev/null
fi

work=$(mktemp -d "${BENCH_DIR:-$PWD}/.bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/source.log"
echo "Making a 1 GiB file in $work ..."
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$src"
cat "$src" > /dev/null

best() { sort -n | head -1; }
time_of() { # runs "$@" and prints its wall time in seconds
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}

# Interleaved, so that the disk's background writeback weighs on all three alike.
tolvane_times=() cp_times=() split_times=() peak_line=""
for i in 1 2 3 4 5; do
    rm -rf "$work/tmp" "$work/copy" "$work/split" && mkdir -p "$work/tmp" "$work/split"
    out=$("$build/bench/bench_split" "$src" 512 "$work/tmp")
    tolvane_times+=("$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$out")")
    peak_line=$out
    cp_times+=("$(time_of cp "$src" "$work/copy")")
    split_times+=("$(time_of split -b 512K "$src" "$work/split/part")")
done

t=$(printf '%s\n' "${tolvane_times[@]}" | best)
c=$(printf '%s\n' "${cp_times[@]}" | best)
s=$(printf '%s\n' "${split_times[@]}" | best)
idle=$(sed -E 's/.*idle_kb=([0-9]+).*/\1/' <<<"$peak_line")
peak=$(sed -E 's/.*peak_kb=([0-9]+).*/\1/' <<<"$peak_line")
printf 'split 1 GiB into 512 KiB blocks (best of 5, seconds)\n'
printf '  tolvane SplitFile  %.3f\n  cp (whole file)    %.3f\n  split -b 512K      %.3f\n' "$t" "$c" "$s"
printf '  tolvane / cp       %.2f   (target <= 1.00)\n' "$(awk -v a="$t" -v b="$c" 'BEGIN { print a / b }')"
printf '  tolvane / split    %.2f   (target <= 0.50)\n' "$(awk -v a="$t" -v b="$s" 'BEGIN { print a / b }')"
printf '  memory: idle %d KiB, peak %d KiB, peak - idle %d KiB (target <= 512 KiB)\n' \
    "$idle" "$peak" "$((peak - idle))"

echo
"$build/bench/bench_ui" "$work" 2>/dev/null

echo
"$build/bench/bench_waits" "$work/waits" 2>/dev/null
rm -rf "$work/waits"

echo
rm -rf "$work/tmp" "$work/copy" "$work/split" "$src"
bench/find_vs_grep.sh "$build" "$work"

echo
if [ -n "${DISPLAY:-}" ]; then
    bench/open_vs_glogg.sh "$build" "$work"
else
    xvfb-run -a bench/open_vs_glogg.sh "$build" "$work"
fi

echo
bench/unpack_vs_tools.sh "$build" "$work/unpack"

echo
bench/follow_vs_tail.sh "$build" "$work/follow"

echo
bench/window_vs_tools.sh "$build" "$work/window"

echo
bench/write_back_vs_cp.sh "$build" "$work/write_back"
