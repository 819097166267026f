#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two accounts, one temporary folder: while root's FILEDATA is there, the
# account nobody opens a big file with the real program and splits it in a
# folder of its own, FILEDATA-nobody; ended by SIGTERM it removes that folder
# and leaves root's as it was. Needs root (to be nobody); skipped otherwise.
# The program run is a copy in the test's own folder, wherever the build lies.
#
#   account.sh PATH_TO_TOLVANE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
e2e_begin account "$1"
if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
    echo "skipped: acting as the account nobody needs root"
    exit 0
fi
gone() { ! kill -0 "$1" 2>/dev/null; }

# A temporary folder shared by all accounts, as /tmp is.
shared="$work/tmp"
mkdir -m 1777 "$shared"
chmod 755 "$work"
mkdir -m 700 "$shared/FILEDATA"
echo "root's" >"$shared/FILEDATA/root.log1"
mkdir -m 700 "$work/nobody-config"
chown nobody "$work/nobody-config"
for i in $(seq 1 60000); do echo "line $i: 日志 request served in $((i % 97)) ms"; done >"$work/big.log"
chmod 644 "$work/big.log"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
if ! as_nobody test -r "$work/big.log"; then
    echo "skipped: the account nobody cannot reach $work"
    exit 0
fi
# The program is run from a copy in the work folder: the build may lie where
# nobody cannot enter (a checkout in root's home, mode 0700). It links no
# library of the build tree (ldd), only the system's.
mkdir -m 755 "$work/bin"
cp "$app" "$work/bin/tolvane"
chmod 755 "$work/bin/tolvane"
if ! why=$(cd / && as_nobody env ASAN_OPTIONS=detect_leaks=0 "$work/bin/tolvane" --version 2>&1); then
    echo "skipped: the account nobody cannot run a copy of the program in $work/bin: $why"
    exit 0
fi

(cd / && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env TMPDIR="$shared/" XDG_CONFIG_HOME="$work/nobody-config" HOME="$work/nobody-config" \
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$work/bin/tolvane" "$work/big.log" \
    >"$work/app.log" 2>&1) &
app_pid=$!
pids+=("$app_pid")
wait_for "nobody's blocks" test -s "$shared/FILEDATA-nobody/big.log3"
[ "$(stat -c %U "$shared/FILEDATA-nobody")" = nobody ] || fail "FILEDATA-nobody is not nobody's"
[ "$(stat -c %a "$shared/FILEDATA-nobody")" = 700 ] || fail "FILEDATA-nobody is open to others"
kill -TERM "$app_pid"
wait_for "the program to end" gone "$app_pid"
[ ! -e "$shared/FILEDATA-nobody" ] || fail "nobody's blocks were left: $(ls -A "$shared/FILEDATA-nobody")"
[ "$(ls -A "$shared/FILEDATA")" = root.log1 ] || fail "root's folder was touched"
echo "account: PASS"
