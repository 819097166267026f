#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compressed logs unpacked into blocks against each format's own tool, every
# ratio measured in the same run, page cache warm:
#   - a 1 GiB log of varied lines, compressed by each tool at its default level
#     (xz with -T2, which writes several blocks): all blocks written and their
#     line ends counted (bench_split), against `TOOL -dc < FILE > /dev/null`,
#     in turn, 5 runs each (3 for the slow xz and bzip2), medians; gzip also
#     against ISA-L's igzip; the peak memory above idle while unpacking;
#   - block 1 painted after Open (bench_open, under Xvfb), for a 64 MiB text
#     and a 4 GiB one (the 1 GiB file's members, frames or streams four times
#     over), best of 3.
#
#   bench/unpack_vs_tools.sh BUILD_DIR WORK_DIR
#
# The files are made in WORK_DIR and kept there: a second run reuses them.
set -euo pipefail
build=$1 work=$2
mkdir -p "$work"
for tool in igzip:isal xvfb-run:xvfb xauth:xauth zstd:zstd lz4:lz4 xz:xz-utils bzip2:bzip2; do
    command -v "${tool%%:*}" >/dev/null ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${tool#*:}" >/dev/null
done

log="$work/log"
if [ ! -s "$log" ]; then
    echo "Making a 1 GiB log of varied lines in $work ..."
    python3 - "$log" $((1024 * 1024 * 1024)) <<'PY'
import random, sys
random.seed(7)
path, size = sys.argv[1], int(sys.argv[2])
levels = ['INFO', 'INFO', 'INFO', 'DEBUG', 'WARN', 'ERROR']
words = ('request served user session cache miss hit retry timeout connect closed open '
         'upstream worker queue job started finished failed disk write read bytes ms '
         'payment order 订单 用户 登录 成功 失败 超时 连接 数据库').split()
t, written = 1700000000.0, 0
with open(path, 'wb') as out:
    while written < size:
        lines = []
        for _ in range(2000):
            t += random.random() * 0.01
            msg = ' '.join(random.choice(words) for _ in range(random.randint(3, 14)))
            lines.append('%.3f %s [%s] id=%08x %s dur=%d\n' % (
                t, random.choice(levels), random.choice(('api', 'db', 'auth', 'web')),
                random.getrandbits(32), msg, random.randint(0, 99999)))
        b = ''.join(lines).encode()[:size - written]
        out.write(b)
        written += len(b)
PY
fi
head -c $((64 * 1024 * 1024)) "$log" > "$work/small"
formats="gz zst xz bz2 lz4"
pack() { # EXT: the tool that writes it, at its default level
    case $1 in
    gz) gzip -c ;; zst) zstd -q -c ;; xz) xz -T2 -c ;; bz2) bzip2 -c ;; lz4) lz4 -q -c ;;
    esac
}
unpack() { # EXT
    case $1 in
    gz) echo "gzip -dc" ;; zst) echo "zstd -dc" ;; xz) echo "xz -dc" ;; bz2) echo "bzip2 -dc" ;;
    lz4) echo "lz4 -dc" ;;
    esac
}
for f in $formats; do
    [ -s "$work/log.$f" ] || { echo "Compressing with $(pack $f) ..."; pack $f < "$log" > "$work/log.$f"; }
    [ -s "$work/small.$f" ] || pack $f < "$work/small" > "$work/small.$f"
    [ -s "$work/four.$f" ] || cat "$work/log.$f" "$work/log.$f" "$work/log.$f" "$work/log.$f" > "$work/four.$f"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
seconds_of() { # FILE COMMAND... -> wall seconds of COMMAND < FILE > /dev/null
    local t0 t1 file=$1
    shift
    t0=$(date +%s.%N)
    "$@" < "$file" > /dev/null
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
ours() { # FILE -> "seconds peak_above_idle_kb"
    rm -rf "$work/tmp" && mkdir -p "$work/tmp"
    "$build/bench/bench_split" "$1" 512 "$work/tmp" |
        sed -nE 's/seconds=([0-9.]+).*idle_kb=([0-9]+) peak_kb=([0-9]+).*/\1 \2 \3/p' |
        awk '{ print $1, $3 - $2 }'
}

printf '\nall blocks of a 1 GiB log written, line ends counted (median of 5, xz and bzip2 of 3; seconds; peak memory above idle)\n'
printf '%-6s %10s %10s %8s %12s\n' format tolvane tool ratio "peak above"
for f in $formats; do
    cat "$work/log.$f" > /dev/null
    ts=() tools=() igz=() peaks=()
    runs=5
    [ "$f" = xz ] || [ "$f" = bz2 ] && runs=3
    for _ in $(seq $runs); do
        read -r t p <<<"$(ours "$work/log.$f")"
        ts+=("$t") peaks+=("$p")
        # shellcheck disable=SC2046
        tools+=("$(seconds_of "$work/log.$f" $(unpack $f))")
        [ "$f" = gz ] && igz+=("$(seconds_of "$work/log.$f" igzip -dc)")
    done
    t=$(printf '%s\n' "${ts[@]}" | median) o=$(printf '%s\n' "${tools[@]}" | median)
    p=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
    printf '%-6s %10s %10s %8s %9s KiB   (%s)\n' "$f" "$t" "$o" "$(ratio "$t" "$o")" "$p" "$(unpack $f)"
    if [ "$f" = gz ]; then
        i=$(printf '%s\n' "${igz[@]}" | median)
        printf '%-6s %10s %10s %8s %12s   (igzip -dc)\n' "$f" "$t" "$i" "$(ratio "$t" "$i")" ""
    fi
done
rm -rf "$work/tmp"

painted() { # FILE -> seconds from Open to block 1 painted, best of 3
    for _ in 1 2 3; do
        rm -rf "$work/tmp" && mkdir -p "$work/tmp"
        xvfb-run -a "$build/bench/bench_open" "$1" "$work/tmp" --first 2>/dev/null |
            awk -F= '/^open_at=/ { o = $2 } /^first_block_painted_at=/ { p = $2 }
                     END { printf "%.3f\n", p - o }'
    done | sort -n | head -1
}
printf '\nblock 1 painted after Open, 512 KiB blocks (best of 3, seconds)\n'
printf '%-6s %10s %10s %8s\n' format "64 MiB" "4 GiB" ratio
for f in $formats; do
    s=$(painted "$work/small.$f") l=$(painted "$work/four.$f")
    printf '%-6s %10s %10s %8s\n' "$f" "$s" "$l" "$(ratio "$l" "$s")"
done
rm -rf "$work/tmp"
