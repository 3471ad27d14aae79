#!/usr/bin/env bash
# Shows the status panel over a stand-in lock screen on a private Xvfb display, takes a
# screenshot while the scan and the head-turn badge show, and checks the panel's window there.
# Usage: hud_xvfb_test.sh PROBE [SCREENSHOT.png]
set -euo pipefail
probe=$1
shot=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"

tmp=$(mktemp -d)
probe_pid=""
cleanup() {
    [[ -n $probe_pid ]] && kill "$probe_pid" 2>/dev/null && wait "$probe_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [[ -f $tmp/probe.out ]] && sed 's/^/  probe: /' "$tmp/probe.out" >&2
    exit 1
}

command -v Xvfb >/dev/null || fail "Xvfb is missing (package xvfb)"

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
export XDG_RUNTIME_DIR=$tmp/run DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

start_xvfb 1280x800x24

"$probe" "$tmp/ready" "$tmp/go" >"$tmp/probe.out" 2>&1 &
probe_pid=$!
until_true 600 test -s "$tmp/ready" || fail "the panel did not show"

if [[ -n $shot ]]; then
    /usr/bin/python3 "$here/../appui/xwd_to_png.py" "$tmp/fb/Xvfb_screen0" "$shot"
    echo "screenshot: $shot"
fi
touch "$tmp/go"
status=0
wait "$probe_pid" || status=$?
probe_pid=""
cat "$tmp/probe.out"
[[ $status -eq 0 ]] || fail "the probe found faults"
grep -q "АНИМАЦИЯ НА ЭКРАНЕ БЛОКИРОВКИ: способ поднять окно над экраном блокировки НЕ найден, окно поднято: нет" \
    "$XDG_STATE_HOME/kestran/KESTRAN.log" || fail "no panel line in the log"
echo "PASS"
