# SPDX-License-Identifier: GPL-3.0-or-later
# What the end-to-end scripts share; sourced by them after `set -euo pipefail`.

# e2e_begin NAME PATH_TO_TOLVANE: sets $app and a fresh folder $work; on exit
# every process in $pids is killed and $work removed.
e2e_begin() {
    app=$(readlink -f "$2")
    work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-$1-XXXXXX")
    pids=()
    trap e2e_end EXIT
}

e2e_end() {
    for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null || true; done
    rm -rf "$work"
}

# Says what failed, the windows on screen and what the program printed, and
# ends the script. A script may define on_fail to add its own evidence.
fail() {
    echo "FAIL: $*" >&2
    if declare -F on_fail >/dev/null; then on_fail; fi
    [ -n "${DISPLAY:-}" ] && for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "  window on screen: $(xdotool getwindowname "$w" 2>/dev/null)" >&2
    done
    [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" >&2
    exit 1
}

# Waits up to 20 s for a command to succeed.
wait_for() {
    local what=$1; shift
    for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "timed out waiting for $what"
}

# start_xvfb [SCREEN [XVFB_OPTION...]]: a virtual X server on a free display;
# exports DISPLAY and sets $xvfb_pid.
start_xvfb() {
    local screen=${1:-800x600x24}
    [ $# -gt 0 ] && shift
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" 3>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    wait_for "the X server" test -s "$work/display"
    export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    wait_for "the X server to answer on $DISPLAY" xdotool getdisplaygeometry
}
