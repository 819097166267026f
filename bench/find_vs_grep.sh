#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Finding in a 2 GiB UTF-8 log in the page cache, split into 512 KiB blocks,
# every hit counted (as 全部查找 does), against ripgrep and GNU grep counting
# lines with hits on the same file:
#   - a fixed text, rare (a few hits) and frequent (millions of lines);
#   - a regular expression;
#   - the time until the first hit is listed, for a hit in the first block;
#   - resident memory during the search with millions of hits.
# The counts of lines with hits must be the same for all three.
#
#   bench/find_vs_grep.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
command -v rg >/dev/null || { echo "ripgrep is not installed (apt-get install ripgrep)"; exit 1; }
log="$work/find.log"
echo "Making a 2 GiB log in $work ..."
python3 - "$work" <<'PY'
import random, sys
random.seed(7)
levels = ['INFO'] * 20 + ['DEBUG'] * 6 + ['WARN'] * 2 + ['ERROR']
paths = ['/api/users', '/api/orders', '/static/app.js', '/login', '/api/search?q=abc', '/health']
out, size = [], 0
while size < 64 * 1024 * 1024:
    line = "2026-12-%02d %02d:%02d:%02d.%03d %s [worker-%d] %s %s status=%d took %d ms user=u%05d session=%08x 用户请求处理完成\n" % (
        random.randint(1, 28), random.randint(0, 23), random.randint(0, 59), random.randint(0, 59),
        random.randint(0, 999), random.choice(levels), random.randint(1, 16),
        random.choice(['GET', 'POST', 'PUT']), random.choice(paths),
        random.choice([200, 200, 200, 201, 304, 404, 500]), random.randint(1, 3000),
        random.randint(0, 99999), random.getrandbits(32))
    out.append(line)
    size += len(line.encode())
open(sys.argv[1] + '/chunk.log', 'w').write(''.join(out))
open(sys.argv[1] + '/rare.log', 'w').write(
    "2026-12-13 03:14:15.926 FATAL [worker-9] disk quota exceeded for volume=/srv/zeta42 用户数据\n")
PY
for i in $(seq 1 32); do
    cat "$work/chunk.log"
    [ $((i % 11)) -eq 0 ] && cat "$work/rare.log"
done > "$log"
rm -f "$work/chunk.log" "$work/rare.log"
cat "$log" > /dev/null

first_block=$(head -1 "$log" | grep -o 'session=[0-9a-f]*')
mkdir -p "$work/tmp"
out=$(TMPDIR="$work/tmp" "$build/bench/bench_find" "$log" 512 5 \
    fixed 'quota exceeded' fixed INFO regex 'took [0-9]{4} ms user=u0' fixed "$first_block")
rm -rf "$work/tmp"

field() { sed -n "${1}p" <<<"$out" | sed -nE "s/.* $2=([0-9.]+).*/\\1/p"; } # LINE NAME
best3() { # the best wall time of three runs of "$@"
    local best=999 t0 t1 t
    for _ in 1 2 3; do
        # Not to /dev/null: grep stops at the first hit when its output goes nowhere.
        t0=$(date +%s.%N); "$@" >"$work/out"; t1=$(date +%s.%N)
        t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
        best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (a < b) ? a : b }')
    done
    echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf 'find in a 2 GiB log, 512 KiB blocks, page cache warm (tolvane best of 5, others best of 3, seconds)\n'
row() { # LINE NAME PATTERN RG_FLAG GREP_FLAG
    local line=$1 name=$2 pattern=$3 t lines rgt grt rgl grl
    shift 3
    t=$(field "$line" seconds)
    lines=$(field "$line" lines)
    rgl=$(LC_ALL=C.UTF-8 rg -c "$1" "$pattern" "$log") grl=$(LC_ALL=C.UTF-8 grep -c "$2" "$pattern" "$log")
    rgt=$(LC_ALL=C.UTF-8 best3 rg -c "$1" "$pattern" "$log")
    grt=$(LC_ALL=C.UTF-8 best3 grep -c "$2" "$pattern" "$log")
    printf '  %-28s tolvane %.3f  rg %.3f  grep %.3f   tolvane/rg %s (<= 1.00)  tolvane/grep %s (<= 0.50)   lines with hits %s / %s / %s\n' \
        "$name" "$t" "$rgt" "$grt" "$(ratio "$t" "$rgt")" "$(ratio "$t" "$grt")" "$lines" "$rgl" "$grl"
}
row 1 "fixed, rare" 'quota exceeded' -F -F
row 2 "fixed, frequent" INFO -F -F
row 3 "regular expression" 'took [0-9]{4} ms user=u0' -e -P
printf '  first hit listed (hit in block 1): %s s\n' "$(field 4 first_hit)"
printf '  memory during the search with millions of hits: %s KiB above idle (target <= 65536)\n' \
    "$(field 2 memory_kb)"
rm -f "$log" "$work/out"
