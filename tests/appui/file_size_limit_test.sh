#!/usr/bin/env bash
# Under a file-size limit (`ulimit -f`) a write past it fails as on a full disk instead of ending
# the program with SIGXFSZ: `PROGRAM --selftest DIR` writes its small pictures, reports the
# larger ones as not written, and ends with 0. The signal is left as the system sets it.
set -euo pipefail
program=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*"
    [[ -f $tmp/stderr ]] && sed 's/^/  stderr: /' "$tmp/stderr"
    exit 1
}
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
limit_kib=16

# Here a plain write past the limit ends its writer: the signal is not ignored around the test.
status=0
(ulimit -f $limit_kib && exec head -c 65536 /dev/zero >"$tmp/big") 2>/dev/null || status=$?
[[ $status -eq $((128 + 25)) ]] || fail "SIGXFSZ does not end a writer here (status $status)"

status=0
(ulimit -f $limit_kib && exec "$program" --selftest "$tmp/out") >"$tmp/stdout" 2>"$tmp/stderr" ||
    status=$?
[[ $status -eq 0 ]] || fail "exit status $status"
grep -qx '  drawn: tray-icon.png' "$tmp/stdout" || fail "the small tray icon was not drawn"
grep -qx '  NOT written: settings-0-window.png' "$tmp/stdout" ||
    fail "the window's picture, larger than the limit, was not reported as not written"
# Nothing half-written stays behind.
leftover=$(find "$tmp/out" -name '.*.tmp-*')
[[ -z $leftover ]] || fail "temporaries left: $leftover"
echo PASS
