#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Finding in a 2 GiB UTF-8 log in the page cache, split into 512 KiB blocks,
# every hit counted (as 全部查找 does), against ripgrep and GNU grep counting
# lines with hits on the same file; on two logs of different line shapes
# (plain lines with fields; JSON lines among Java stack traces):
#   - fixed texts, rare and frequent, with and without regard to case;
#   - regular expressions: a literal among classes, a word then anything then
#     a literal without regard to case, a class run before a literal;
#   - the time until the first hit is listed, for a hit in the first block;
#   - resident memory during the search with millions of hits.
# Then 查找结果 itself (bench_results): memory with 11 million rows listed,
# the time to paint the list at any row, and saving what it lists against
# grep -F TEXT FILE > out (the two files must be the same).
# The counts of lines with hits must be the same for all three.
#
#   bench/find_vs_grep.sh BUILD_DIR WORK_DIR [OTHER_BUILD_DIR]
#
# With OTHER_BUILD_DIR (another version, built the same way) its bench_find
# runs on the same logs too, and each row shows its time beside this one's.
set -euo pipefail
build=$1 work=$2 other=${3:-}
command -v rg >/dev/null || { echo "ripgrep is not installed (apt-get install ripgrep)"; exit 1; }

make_log() { # SHAPE OUT: 32 copies of a 64 MiB chunk
    echo "Making a 2 GiB log ($1) in $work ..."
    python3 - "$work" "$1" <<'PY'
import random, sys
work, shape = sys.argv[1], sys.argv[2]
out, size = [], 0
if shape == 'fields':
    random.seed(7)
    levels = ['INFO'] * 20 + ['DEBUG'] * 6 + ['WARN'] * 2 + ['ERROR']
    paths = ['/api/users', '/api/orders', '/static/app.js', '/login', '/api/search?q=abc', '/health']
    while size < 64 * 1024 * 1024:
        line = "2026-12-%02d %02d:%02d:%02d.%03d %s [worker-%d] %s %s status=%d took %d ms user=u%05d session=%08x 用户请求处理完成\n" % (
            random.randint(1, 28), random.randint(0, 23), random.randint(0, 59), random.randint(0, 59),
            random.randint(0, 999), random.choice(levels), random.randint(1, 16),
            random.choice(['GET', 'POST', 'PUT']), random.choice(paths),
            random.choice([200, 200, 200, 201, 304, 404, 500]), random.randint(1, 3000),
            random.randint(0, 99999), random.getrandbits(32))
        out.append(line)
        size += len(line.encode())
elif shape == 'access':
    # A web server's access log (combined format).
    random.seed(13)
    ips = ['10.%d.%d.%d' % (random.randint(0, 255), random.randint(0, 255), random.randint(1, 254)) for _ in range(500)]
    paths = ['/api/orders/%d', '/api/users/%d', '/static/app.%d.js', '/search?q=item%d', '/login', '/img/p%d.png']
    agents = ['Mozilla/5.0 (X11; Linux x86_64) Firefox/133.0', 'Mozilla/5.0 (Windows NT 10.0) Chrome/131.0',
              'curl/8.5.0', 'python-requests/2.31.0', 'Go-http-client/2.0', 'Googlebot/2.1']
    while size < 64 * 1024 * 1024:
        path = random.choice(paths)
        if '%d' in path:
            path = path % random.randint(1, 99999)
        line = '%s - - [%02d/Dec/2026:%02d:%02d:%02d +0800] "%s %s HTTP/1.1" %d %d "-" "%s"\n' % (
            random.choice(ips), random.randint(1, 28), random.randint(0, 23), random.randint(0, 59),
            random.randint(0, 59), random.choice(['GET'] * 8 + ['POST', 'PUT']), path,
            random.choice([200] * 12 + [301, 304, 404, 404, 500, 503]), random.randint(0, 90000),
            random.choice(agents))
        out.append(line)
        size += len(line.encode())
elif shape == 'kv':
    # key=value lines with Chinese words, Java exceptions, progress lines with CRs.
    random.seed(17)
    modules = ['订单', '支付', '库存', '用户', '网关']
    actions = ['提交', '查询', '删除', '导出', '登录', '更新']
    results = ['成功'] * 12 + ['失败', '超时', '拒绝']
    while size < 64 * 1024 * 1024:
        r = random.random()
        if r < 0.004:
            line = 'ts=2026-12-%02dT%02d:%02d:%02d level=ERROR Unhandled %sException: %s%s失败 trace=%016x\n' % (
                random.randint(1, 28), random.randint(0, 23), random.randint(0, 59), random.randint(0, 59),
                random.choice(['NullPointer', 'IllegalState', 'Timeout']), random.choice(modules),
                random.choice(actions), random.getrandbits(64))
        elif r < 0.01:
            line = '下载进度 ' + '\r'.join('%d%%' % p for p in range(0, 101, random.choice([10, 20, 25]))) + ' 完成\n'
        else:
            line = 'ts=2026-12-%02dT%02d:%02d:%02d.%03d level=%s 模块=%s 用户=u%05d 动作=%s 结果=%s 耗时=%dms 请求=%08x\n' % (
                random.randint(1, 28), random.randint(0, 23), random.randint(0, 59), random.randint(0, 59),
                random.randint(0, 999), random.choice(['INFO'] * 14 + ['DEBUG'] * 4 + ['WARN', 'ERROR']),
                random.choice(modules), random.randint(0, 99999), random.choice(actions),
                random.choice(results), random.randint(1, 9999), random.getrandbits(32))
        out.append(line)
        size += len(line.encode())
else:
    random.seed(11)
    svcs = ['orders', 'billing', 'auth', 'search', 'gateway']
    levels = ['info'] * 18 + ['debug'] * 8 + ['warn'] * 3 + ['error']
    while size < 64 * 1024 * 1024:
        r = random.random()
        if r < 0.06:
            kind = random.choice(['Order', 'Bill', 'User', 'Query'])
            line = '\tat com.example.%s.%sService.handle(%sService.java:%d)\n' % (
                random.choice(svcs), kind, kind, random.randint(10, 999))
        elif r < 0.065:
            line = 'Caused by: java.lang.%s: %s for user=u%05d\n' % (
                random.choice(['IllegalStateException', 'NullPointerException', 'TimeoutException']),
                random.choice(['Error reading row', 'connection reset', 'ERROR in handler']),
                random.randint(0, 99999))
        else:
            line = '{"ts":"2026-12-%02dT%02d:%02d:%02d.%03dZ","level":"%s","svc":"%s","msg":"%s user=u%05d %s","took_ms":%d,"trace":"%016x"}\n' % (
                random.randint(1, 28), random.randint(0, 23), random.randint(0, 59),
                random.randint(0, 59), random.randint(0, 999), random.choice(levels),
                random.choice(svcs),
                random.choice(['Request done for', 'Error while serving', 'Cache miss for',
                               'Retrying call of', '订单已处理']),
                random.randint(0, 99999), random.choice(['ok', 'failed', 'timeout', 'retry']),
                random.randint(1, 5000), random.getrandbits(64))
        out.append(line)
        size += len(line.encode())
open(work + '/chunk.log', 'w').write(''.join(out))
open(work + '/rare.log', 'w').write(
    "2026-12-13 03:14:15.926 FATAL [worker-9] disk quota exceeded for volume=/srv/zeta42 用户数据\n")
PY
    for i in $(seq 1 32); do
        cat "$work/chunk.log"
        [ $((i % 11)) -eq 0 ] && cat "$work/rare.log"
    done > "$2"
    rm -f "$work/chunk.log" "$work/rare.log"
    cat "$2" > /dev/null
}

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

# KIND PATTERN RG_FLAGS GREP_FLAGS, one row each: what bench_find and the others count.
rows_fields=(
    "fixed|quota exceeded|-F|-F"
    "fixed|INFO|-F|-F"
    "regex|took [0-9]{4} ms user=u0|-e|-P"
    "fixed-i|error|-F -i|-F -i"
    "regex|(?i)error.*user=u0|-e|-P"
    "regex-i|took \\d{3} MS USER=U1|-i -e|-i -P"
)
rows_json=(
    "fixed|quota exceeded|-F|-F"
    "fixed-i|timeout|-F -i|-F -i"
    "regex|(?i)error.*user=u0|-e|-P"
    "regex|[A-Z]\\w+Exception: .*user=u1|-e|-P"
    "regex|\"level\":\"(warn\\|error)\".*\"took_ms\":4\\d{3}|-e|-P"
)

# Line shapes of their own: an anchor, classes before a literal, choices
# with no text in common, a row with hits on over 5 % of the lines.
rows_access=(
    "fixed|/api/orders/4242 |-F|-F"
    "regex|^\\S+ \\S+ \\S+ \\[\\d+/Dec/2026:03:1\\d|-e|-P"
    "regex|\" (404\\|503) \\d+ \"-\"|-e|-P"
    "regex|(curl\\|python-requests)/\\d|-e|-P"
    "regex|HTTP/1\\.1\" 200 \\d{5}|-e|-P"
    "fixed-i|googlebot|-F -i|-F -i"
)
rows_kv=(
    "regex|Unhandled \\w+Exception: \\S+失败|-e|-P"
    "regex|^ts=\\S+ level=(WARN\\|ERROR) 模块=支付|-e|-P"
    "regex|用户=u\\d+ 动作=(删除\\|导出) 结果=失败|-e|-P"
    "regex|(超时\\|拒绝)|-e|-P"
    "regex|耗时=\\d{4}ms|-e|-P"
    "regex|\\r100%|-e|-P"
)

run_log() { # NAME LOG ROWS...
    local name=$1 log=$2 args=() line kind pattern rgf grf out i t lines rgt grt rgl grl
    shift 2
    for line in "$@"; do
        IFS='|' read -r kind pattern rgf grf <<<"${line//\\|/$'\x01'}"
        args+=("$kind" "${pattern//$'\x01'/|}")
    done
    local first_block
    first_block=$(head -1 "$log" | grep -o 'session=[0-9a-f]*\|"trace":"[0-9a-f]*"\|请求=[0-9a-f]*\|\[[0-9]*/Dec/2026:[0-9:]*' | head -1)
    mkdir -p "$work/tmp"
    out=$(TMPDIR="$work/tmp" "$build/bench/bench_find" "$log" 512 5 "${args[@]}" fixed "$first_block")
    rm -rf "$work/tmp"
    local before=""
    if [ -n "$other" ]; then
        mkdir -p "$work/tmp"
        before=$(TMPDIR="$work/tmp" "$other/bench/bench_find" "$log" 512 5 "${args[@]}")
        rm -rf "$work/tmp"
    fi
    field() { sed -n "${1}p" <<<"$out" | sed -nE "s/.* $2=([0-9.]+).*/\\1/p"; } # LINE NAME
    printf '%s log: find in 2 GiB, 512 KiB blocks, page cache warm (tolvane best of 5, others best of 3, seconds)\n' "$name"
    i=0
    for line in "$@"; do
        i=$((i + 1))
        IFS='|' read -r kind pattern rgf grf <<<"${line//\\|/$'\x01'}"
        pattern=${pattern//$'\x01'/|}
        t=$(field "$i" seconds)
        lines=$(field "$i" lines)
        # shellcheck disable=SC2086 # the flags are words
        rgl=$(LC_ALL=C.UTF-8 rg -c $rgf "$pattern" "$log" || true)
        # shellcheck disable=SC2086
        grl=$(LC_ALL=C.UTF-8 grep -c $grf "$pattern" "$log" || true)
        # shellcheck disable=SC2086
        rgt=$(LC_ALL=C.UTF-8 best3 rg -c $rgf "$pattern" "$log")
        # shellcheck disable=SC2086
        grt=$(LC_ALL=C.UTF-8 best3 grep -c $grf "$pattern" "$log")
        printf '  %-8s %-44s tolvane %.3f  rg %.3f  grep %.3f   tolvane/rg %s (<= 0.80)  tolvane/grep %s   lines with hits %s / %s / %s\n' \
            "$kind" "$pattern" "$t" "$rgt" "$grt" "$(ratio "$t" "$rgt")" "$(ratio "$t" "$grt")" "$lines" "${rgl:-0}" "${grl:-0}"
        if [ -n "$before" ]; then
            local bt bl
            bt=$(sed -n "${i}p" <<<"$before" | sed -nE 's/.* seconds=([0-9.]+).*/\1/p')
            bl=$(sed -n "${i}p" <<<"$before" | sed -nE 's/.* lines=([0-9]+).*/\1/p')
            printf '  %-8s %-44s other build %.3f  this/other %s   its lines with hits %s\n' "" "" "$bt" "$(ratio "$t" "$bt")" "$bl"
        fi
    done
    printf '  first hit listed (hit in block 1): %s s\n' "$(field $((i + 1)) first_hit)"
}

log="$work/find.log"
make_log fields "$log"
run_log fields "$log" "${rows_fields[@]}"
printf '  memory during the search with millions of hits: %s KiB above idle (target <= 65536)\n' \
    "$(TMPDIR="$work" "$build/bench/bench_find" "$log" 512 1 fixed INFO | sed -nE 's/.* memory_kb=([0-9]+).*/\1/p')"

# 查找结果: 11 million rows listed, painted at any row, and a save against grep.
mkdir -p "$work/tmp"
res=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_results" "$log" "$work/tmp" INFO ERROR "$work/saved.txt" 2>/dev/null)
rm -rf "$work/tmp"
grept=$(LC_ALL=C.UTF-8 best3 sh -c "grep -F ERROR '$log' > '$work/grep.txt'")
savet=$(sed -nE 's/.* save_seconds=([0-9.]+).*/\1/p' <<<"$res")
printf '查找结果 with %s rows: %s KiB above idle (target <= 131072); painted at a row taken at random in %s ms (median), %s ms at most (target <= 50)\n' \
    "$(sed -nE 's/^rows=([0-9]+).*/\1/p' <<<"$res")" "$(sed -nE 's/.* memory_kb=([0-9]+).*/\1/p' <<<"$res")" \
    "$(sed -nE 's/.*paint_median_ms=([0-9.]+).*/\1/p' <<<"$res")" "$(sed -nE 's/.*paint_longest_ms=([0-9.]+).*/\1/p' <<<"$res")"
printf '保存结果 of %s lines: tolvane %.3f s  grep -F ERROR > out %.3f s (best of 3)  ratio %s (<= 1.50)  same bytes: %s\n' \
    "$(sed -nE 's/.*save_rows=([0-9]+).*/\1/p' <<<"$res")" "$savet" "$grept" "$(ratio "$savet" "$grept")" \
    "$(cmp -s "$work/saved.txt" "$work/grep.txt" && echo yes || echo NO)"
rm -f "$log" "$work/saved.txt" "$work/grep.txt" "$work/out"

log="$work/json.log"
make_log json "$log"
run_log json "$log" "${rows_json[@]}"
rm -f "$log" "$work/out"

log="$work/access.log"
make_log access "$log"
run_log access "$log" "${rows_access[@]}"
rm -f "$log" "$work/out"

log="$work/kv.log"
make_log kv "$log"
run_log kv "$log" "${rows_kv[@]}"
rm -f "$log" "$work/out"
