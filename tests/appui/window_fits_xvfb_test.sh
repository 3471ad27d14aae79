#!/usr/bin/env bash
# Under openbox on a private 1920×1080 Xvfb display with a 30-pixel panel along the bottom: at
# the scales 1, 1.5 and 2 the settings window with its frame (xwininfo and _NET_FRAME_EXTENTS)
# lies within the work area openbox publishes (_NET_WORKAREA), and stays there.
# Usage: window_fits_xvfb_test.sh PROGRAM X_WINDOW_TOOL
set -euo pipefail
program=$1
tool=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"

tmp=$(mktemp -d)
app_pid=""
wm_pid=""
panel_pid=""
stop_app() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
cleanup() {
    stop_app
    for pid in $panel_pid $wm_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for t in Xvfb xwininfo xprop openbox; do
    command -v "$t" >/dev/null || fail "$t is missing (packages xvfb, x11-utils, openbox)"
done
unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
start_xvfb 1920x1080x24
openbox >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
until_true 600 wm_running || fail "openbox did not start"
"$tool" panel 30 &
panel_pid=$!
# The first desktop's area: x, y, width, height.
work_area() { xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= //p' | cut -d, -f1-4 | tr -d ,; }
panel_room() { [[ $(work_area) == "0 0 1920 1050" ]]; }
until_true 600 panel_room || fail "openbox left no room for the panel: $(work_area)"
read -r ax ay aw ah <<<"$(work_area)"

settings_window() { xwininfo -root -tree | awk '/"KESTRAN"/ { print $1; exit }'; }
shown() { [[ -n $(settings_window) ]]; }
framed() { "$tool" frame "$(settings_window)" >/dev/null 2>&1; }
inside() {
    local x y w h
    read -r x y w h <<<"$("$tool" frame "$(settings_window)")" || return 1
    ((x >= ax && y >= ay && x + w <= ax + aw && y + h <= ay + ah))
}

for scale in 1 1.5 2; do
    export HOME=$tmp/$scale/home XDG_CONFIG_HOME=$tmp/$scale/config
    export XDG_STATE_HOME=$tmp/$scale/state XDG_DATA_HOME=$tmp/$scale/data
    export XDG_RUNTIME_DIR=$tmp/$scale/run DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
    mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME/kestran" "$XDG_STATE_HOME" "$XDG_DATA_HOME" \
        "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    echo '{"language": "ru"}' >"$XDG_CONFIG_HOME/kestran/defaults.json"

    QT_SCALE_FACTOR=$scale "$program" >"$tmp/$scale.out" 2>&1 &
    app_pid=$!
    until_true 600 shown || fail "no settings window appeared at ${scale}×"
    until_true 600 framed || fail "openbox framed no settings window at ${scale}×"
    until_true 600 inside ||
        fail "at ${scale}× the window with its frame ($("$tool" frame "$(settings_window)")) runs out of the work area ($ax $ay $aw $ah)"
    # And stays there once KESTRAN has seen its frame.
    for ((i = 0; i < 20; i++)); do
        inside || fail "at ${scale}× the window left the work area: $("$tool" frame "$(settings_window)")"
        sleep 0.1
    done
    stop_app
done
echo "PASS"
