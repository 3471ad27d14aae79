#!/usr/bin/env bash
# KESTRAN quits at once after Control-Q in its settings window, also while its preload still
# reads the face models, and logs once when they are ready and how long that took. In a mount
# namespace of its own, with a FIFO that nobody writes at dlib's landmark model, the preload
# refuses it at once and says so, and quitting is as quick.
# Usage: quit_xvfb_test.sh PROGRAM X_WINDOW_TOOL
set -euo pipefail
program=$1
tool=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
landmarks=/usr/share/dlib/shape_predictor_68_face_landmarks.dat

tmp=$(mktemp -d)
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill -9 "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [[ -f ${log:-} ]] && sed 's/^/  log: /' "$log" >&2
    [[ -f ${out:-} ]] && sed 's/^/  output: /' "$out" >&2
    report_xvfb
    exit 1
}
for t in Xvfb xwininfo; do
    command -v "$t" >/dev/null || fail "$t is missing (packages xvfb, x11-utils)"
done
# What is measured is the quit, not the leak check at the end of a sanitized build.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

settings_window() { xwininfo -root -tree | awk '/"KESTRAN"/ { print $1; exit }'; }
window_shown() { [[ -n $(settings_window) ]]; }
now() { date +%s.%N; }

# Starts KESTRAN for a fresh user on a display of its own; returns once its window is up.
start() {
    local run=$tmp/$1
    export HOME=$run/home XDG_CONFIG_HOME=$run/config XDG_STATE_HOME=$run/state
    export XDG_DATA_HOME=$run/data XDG_RUNTIME_DIR=$run/run
    mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME/kestran" "$XDG_STATE_HOME" "$XDG_DATA_HOME" \
        "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    echo '{"language": "ru"}' >"$XDG_CONFIG_HOME/kestran/defaults.json"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$run/no-bus
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    log=$XDG_STATE_HOME/kestran/KESTRAN.log
    out=$run.out
    "$program" >"$out" 2>&1 &
    app_pid=$!
    until_true 600 window_shown || fail "$1: no settings window appeared"
    until_true 600 grep -q "KESTRAN запущен" "$log" || fail "$1: no start line in the log"
}

# Control-Q in the window; the program has to end within a second of it, measured here with a
# margin for a busy machine, where even the key takes its time to arrive. Waiting on the preload
# (seconds) or on a FIFO (for ever) is far past it.
quit() {
    local sent
    sent=$(now)
    "$tool" quit "$(settings_window)" || fail "$1: the display did not take the keys"
    until_true 600 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "$1: still running a minute after Control-Q"
    local took
    took=$(awk -v from="$sent" -v to="$(now)" 'BEGIN { printf "%.2f", to - from }')
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    awk -v took="$took" 'BEGIN { exit !(took < 3.0) }' || fail "$1: quitting took $took s"
}

ready="ЛИЦО: (модель лица готова|распознавание лица готово) за [0-9]+\.[0-9] с"
if [[ -z ${KESTRAN_QUIT_TEST_FIFO:-} ]]; then
    start_xvfb 1280x900x24
    # At once: the preload may still be reading.
    start early
    quit early
    # Once the models are ready, which the log says once.
    start ready
    until_true 600 grep -qE "$ready" "$log" || fail "ready: no line says the face model is ready"
    [[ $(grep -cE "$ready" "$log") -eq 1 ]] || fail "ready: more than one ready line"
    quit ready
    stop_xvfb

    # The same program in a mount namespace of its own, where a FIFO sits at the landmark model.
    if ! unshare -rm true 2>/dev/null; then
        echo "SKIP: no private mount namespace here (unshare -rm): the FIFO part is left out"
        exit 0
    fi
    KESTRAN_QUIT_TEST_FIFO=1 unshare -rm "$0" "$program" "$tool"
    exit $?
fi

mkfifo "$tmp/landmarks"
mount --bind "$tmp/landmarks" "$landmarks" || fail "the FIFO could not be put at $landmarks"
[[ -p $landmarks ]] || fail "no FIFO at $landmarks"
start_xvfb 1280x900x24
start fifo
until_true 600 grep -qF "ЛИЦО: нет модели ориентиров лица ($landmarks)" "$log" ||
    fail "fifo: the landmark model's refusal is not logged"
grep -qE "$ready" "$log" && fail "fifo: a ready line without the landmark model"
quit fifo
echo "PASS"
