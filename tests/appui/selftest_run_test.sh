#!/usr/bin/env bash
# `PROGRAM --selftest DIR` prints its header first, creates DIR with its parents and ends with 0.
set -euo pipefail
program=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
unset DISPLAY WAYLAND_DISPLAY

status=0
"$program" --selftest "$tmp/out/nested" >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: exit status $status"; cat "$tmp/stderr"; exit 1; }
first=$(head -n1 "$tmp/stdout")
[[ $first == "Самопроверка KESTRAN (без камеры и Bluetooth):" ]] || {
    echo "FAIL: first line: $first"
    exit 1
}
[[ -d $tmp/out/nested ]] || { echo "FAIL: no output directory"; exit 1; }
[[ ! -e $HOME/Desktop/KESTRAN.desktop ]] || { echo "FAIL: the self-test made a shortcut"; exit 1; }
echo PASS
