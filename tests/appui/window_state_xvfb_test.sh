#!/usr/bin/env bash
# Runs the window-state probe on a private Xvfb display, without a window manager and then under
# openbox (which manages _NET_WM_STATE as panels read it): the taskbar marks of the settings
# window and the compositor question. Usage: window_state_xvfb_test.sh PROBE
set -euo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"

tmp=$(mktemp -d)
wm_pid=""
cleanup() {
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in Xvfb xprop openbox; do
    command -v "$tool" >/dev/null || fail "$tool is missing (packages xvfb, x11-utils, openbox)"
done
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
export XDG_RUNTIME_DIR=$tmp/run DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

start_xvfb 1280x800x24
"$probe" || fail "the probe found faults without a window manager"

openbox >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
until_true 600 wm_running || fail "openbox did not start"
"$probe" || fail "the probe found faults under openbox"
