#!/usr/bin/env bash
# Starts KESTRAN on a private Xvfb display without a window manager and checks that it runs as
# one instance, clears what killed writes left, opens its settings window while setup is
# missing, that a second launch hands over and ends, and that a launch which cannot reach the running one says so and fails. Usage: xvfb_launch_test.sh PROGRAM [SCREENSHOT.png]
# PROGRAM is the built executable, or ./run.sh.
set -euo pipefail
program=$1
shot=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"

tmp=$(mktemp -d)
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [[ -f ${log:-} ]] && sed 's/^/  log: /' "$log" >&2
    [[ -f $tmp/first.out ]] && sed 's/^/  output: /' "$tmp/first.out" >&2
    report_xvfb
    exit 1
}

for tool in Xvfb xwininfo; do
    command -v "$tool" >/dev/null || fail "$tool is missing (packages xvfb, x11-utils)"
done

# A fresh user: no settings, no saved password, no session bus.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
export XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/kestran"
echo '{"language": "ru"}' >"$XDG_CONFIG_HOME/kestran/defaults.json"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
log=$XDG_STATE_HOME/kestran/KESTRAN.log
# Temporaries of writes killed at an earlier run, and one that only looks alike.
mkdir -p "$XDG_CONFIG_HOME/autostart"
stale=("$XDG_CONFIG_HOME/kestran/.defaults.json.tmp-0123456789ab"
    "$XDG_CONFIG_HOME/autostart/.kestran.desktop.tmp-abcdefabcdef"
    "$HOME/Desktop/.KESTRAN.desktop.tmp-000000000000")
for f in "${stale[@]}"; do echo '{"half' >"$f"; done
echo mine >"$XDG_CONFIG_HOME/kestran/.defaults.json.tmp-notours"

start_xvfb 1280x900x24

settings_windows() { xwininfo -root -tree | grep -c '"KESTRAN"' || true; }
window_shown() { [[ $(settings_windows) -ge 1 ]]; }

# A "--selftest" in last position asks for nothing: the application starts as usual.
"$program" --selftest >"$tmp/first.out" 2>&1 &
app_pid=$!
until_true 600 window_shown || fail "no settings window appeared"
kill -0 "$app_pid" || fail "the application ended"
until_true 600 grep -q "KESTRAN запущен" "$log" || fail "no start line in the log"
for f in "${stale[@]}"; do [[ ! -e $f ]] || fail "a killed write's temporary stayed: $f"; done
[[ -f $XDG_CONFIG_HOME/kestran/.defaults.json.tmp-notours ]] || fail "a file not ours was removed"
grep -qx 'X-Kestran-Shortcut=true' "$HOME/Desktop/KESTRAN.desktop" ||
    fail "the first launch made no desktop shortcut"

# The second launch hands its request to the running instance and ends at once, without
# touching the settings: a file it could not read stays exactly where it is.
settings=$XDG_CONFIG_HOME/kestran/defaults.json
cp "$settings" "$tmp/settings.kept"
echo '{ unreadable' >"$settings"
"$program" >"$tmp/second.out" 2>&1 &
second_pid=$!
until_true 600 bash -c "! kill -0 $second_pid 2>/dev/null" || fail "the second launch kept running"
wait "$second_pid" || fail "the second launch failed: $(cat "$tmp/second.out")"
kill -0 "$app_pid" || fail "the first instance ended"
[[ $(cat "$settings") == '{ unreadable' && ! -e $settings.broken ]] ||
    fail "the second launch touched the settings file"
cp "$tmp/settings.kept" "$settings"
[[ $(settings_windows) -eq 1 ]] || fail "more than one settings window"

# A launch that finds the instance guard held but nobody answering says so and fails, instead of
# ending quietly with nothing shown.
stuck=$tmp/run-stuck
mkdir -m 700 "$stuck"
exec 9>"$stuck/kestran.sock.lock"
flock -n 9 || fail "could not hold the guard"
status=0
XDG_RUNTIME_DIR=$stuck "$program" 9>&- >"$tmp/stuck.out" 2>"$tmp/stuck.err" || status=$?
exec 9>&-
[[ $status -ne 0 ]] || fail "a launch that reached nobody exited 0"
grep -q "KESTRAN уже запущен, но не отвечает" "$tmp/stuck.err" ||
    fail "a launch that reached nobody said nothing: $(cat "$tmp/stuck.err")"

if [[ -n $shot ]]; then
    /usr/bin/python3 "$here/xwd_to_png.py" "$tmp/fb/Xvfb_screen0" "$shot"
    echo "screenshot: $shot"
fi
echo "PASS"
