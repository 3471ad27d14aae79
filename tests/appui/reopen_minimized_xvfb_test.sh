#!/usr/bin/env bash
# Under openbox on a private Xvfb display: the settings window minimized, a second launch of
# KESTRAN brings it back shown (WM_STATE Normal), with the taskbar entry on and off.
# Usage: reopen_minimized_xvfb_test.sh PROGRAM X_WINDOW_TOOL
set -euo pipefail
program=$1
tool=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"

tmp=$(mktemp -d)
app_pid=""
wm_pid=""
stop_app() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
cleanup() {
    stop_app
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for t in Xvfb xwininfo openbox; do
    command -v "$t" >/dev/null || fail "$t is missing (packages xvfb, x11-utils, openbox)"
done
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
start_xvfb 1280x900x24
openbox >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
until_true 600 wm_running || fail "openbox did not start"

# The client window of the settings window (openbox reparents it into a frame).
settings_window() { xwininfo -root -tree | awk '/"KESTRAN"/ { print $1; exit }'; }
state_is() { [[ $("$tool" state "$(settings_window)") == "$1" ]]; }

for in_taskbar in true false; do
    export HOME=$tmp/$in_taskbar/home XDG_CONFIG_HOME=$tmp/$in_taskbar/config
    export XDG_STATE_HOME=$tmp/$in_taskbar/state XDG_DATA_HOME=$tmp/$in_taskbar/data
    export XDG_RUNTIME_DIR=$tmp/$in_taskbar/run DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
    mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME/kestran" "$XDG_STATE_HOME" "$XDG_DATA_HOME" \
        "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    echo "{\"language\": \"ru\", \"showInDock\": $in_taskbar}" >"$XDG_CONFIG_HOME/kestran/defaults.json"

    "$program" >"$tmp/$in_taskbar.out" 2>&1 &
    app_pid=$!
    until_true 600 bash -c "[[ -n \$(xwininfo -root -tree | grep '\"KESTRAN\"') ]]" ||
        fail "no settings window appeared (taskbar entry $in_taskbar)"
    until_true 600 state_is Normal || fail "the window is not shown (taskbar entry $in_taskbar)"
    # Asked again until it holds: on a busy machine a request made while openbox is still
    # settling the new window can go unanswered.
    minimized() { state_is Iconic || { "$tool" iconify "$(settings_window)" && sleep 0.5 && state_is Iconic; }; }
    until_true 600 minimized || fail "openbox did not minimize the window ($in_taskbar)"

    "$program" >"$tmp/$in_taskbar.second.out" 2>&1 || fail "the second launch failed"
    until_true 600 state_is Normal ||
        fail "a second launch left the window $("$tool" state "$(settings_window)") (taskbar entry $in_taskbar)"
    stop_app
done
echo "PASS"
