#!/bin/bash
# The CPU KESTRAN takes at rest: started as a user starts it on a private Xvfb display with a
# window manager (openbox), a private home and XDG folders and a private session bus, its
# settings window closed again, no lock and no window. After a settling minute it reads the
# process's utime + stime from /proc/PID/stat, waits, reads them again and prints the CPU time
# and the share of one core. With --trace it also records every system call of every thread for
# the wait (strace -f -tt) and prints what woke the process most often; the whole trace goes to
# $KESTRAN_IDLE_TRACE when that is set.
# With --locks N it first locks and unlocks the session N times through a stand-in logind
# (python-dbusmock) on a private system bus, as a desktop's lock screen does, and measures the
# rest after them.
# Usage: run-idle-cpu.sh [--trace] [--locks N] [seconds to measure, default 600]
#                        [PROGRAM, default build/kestran]
set -euo pipefail
trace=false locks=0
while [[ ${1:-} == --* ]]; do
    case $1 in
    --trace) trace=true ;;
    --locks)
        locks=$2
        shift
        ;;
    *) break ;;
    esac
    shift
done
seconds=${1:-600}
root="$(cd "$(dirname "$0")/.." && pwd)"
program=$(realpath "${2:-$root/build/kestran}")
tmp=$(mktemp -d)
app_pid="" wm_pid="" runner="" logind_pid=""
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
cleanup() {
    [[ -n $runner ]] && kill -- "-$runner" 2>/dev/null && wait "$runner" 2>/dev/null || true
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
    [[ -n $logind_pid ]] && kill "$logind_pid" 2>/dev/null && wait "$logind_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
# shellcheck source=../tests/support/xvfb.sh
source "$root/tests/support/xvfb.sh"
for tool in Xvfb openbox xwininfo dbus-run-session; do
    command -v "$tool" >/dev/null || fail "$tool is missing (packages xvfb, openbox, x11-utils, dbus)"
done
[[ -x $program ]] || fail "no program at $program (build it first: cmake --build build)"

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
export XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME/kestran" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" \
    "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo '{"language": "ru"}' >"$XDG_CONFIG_HOME/kestran/defaults.json"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP

if ((locks > 0)); then
    /usr/bin/python3 "$root/bench/idle_locks.py" "$tmp/system-bus" "$tmp/go" "$tmp/locked" \
        "$locks" >"$tmp/logind.out" 2>&1 &
    logind_pid=$!
    until_true 600 test -s "$tmp/system-bus" || fail "no stand-in logind: $(cat "$tmp/logind.out")"
    export DBUS_SYSTEM_BUS_ADDRESS=$(cat "$tmp/system-bus") XDG_SESSION_ID=kt1
fi

start_xvfb 1280x900x24
openbox >"$tmp/openbox.out" 2>&1 &
wm_pid=$!

# The program on a session bus of its own, in a process group of its own with what the bus
# starts for it (a keyring), all of which end with the script.
setsid dbus-run-session -- "$program" >"$tmp/kestran.out" 2>&1 &
runner=$!
name=$(basename "$program")
until_true 600 pgrep -P "$runner" -x "${name:0:15}" >/dev/null ||
    fail "KESTRAN did not start: $(cat "$tmp/kestran.out")"
app_pid=$(pgrep -P "$runner" -x "${name:0:15}")

# The settings window a first start opens is closed as its close button closes it.
window_id() { xwininfo -root -tree | awk '/"KESTRAN": /{print $1}'; }
window_shown() { [[ -n $(window_id) ]]; }
window_gone() { [[ -z $(window_id) ]]; }
until_true 600 window_shown || fail "no settings window appeared"
/usr/bin/python3 "$root/bench/close_window.py" "$(window_id)"
until_true 600 window_gone || fail "the settings window stayed"

if ((locks > 0)); then
    touch "$tmp/go"
    until_true $((locks * 200)) test -e "$tmp/locked" || fail "the locks did not end"
    echo "$locks locks and unlocks done; the log's last lines:"
    tail -n 6 "$XDG_STATE_HOME/kestran/KESTRAN.log" | sed 's/^/  /'
fi
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
sleep 60
if $trace; then
    strace -f -tt -qq -p "$app_pid" -o "$tmp/trace" &
    strace_pid=$!
fi
hz=$(getconf CLK_TCK)
before=$(cpu_ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu_ticks)
end=$(date +%s.%N)
kill -0 "$app_pid" || fail "KESTRAN ended while measured"
if $trace; then
    kill "$strace_pid" 2>/dev/null || true
    wait "$strace_pid" 2>/dev/null || true
    [[ -n ${KESTRAN_IDLE_TRACE:-} ]] && cp "$tmp/trace" "$KESTRAN_IDLE_TRACE"
    echo "System calls while at rest, most frequent first (strace -f):"
    awk '{ call = $3; sub(/\(.*/, "", call); print call }' "$tmp/trace" | sort | uniq -c |
        sort -rn | head -n 15
    echo "Waits that ended on a time-out, by the time they waited:"
    grep -oE '(poll|ppoll|epoll_wait|futex|nanosleep|clock_nanosleep)\(.*= 0 \(Timeout\)' \
        "$tmp/trace" | grep -oE '[0-9]+\) += 0' | sort | uniq -c | sort -rn | head -n 10 || true
fi
$trace && traced=" (under strace, which costs it more)" || traced=""
awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$start" -v e="$end" -v t="$traced" 'BEGIN {
    cpu = (a - b) / hz; wall = e - s;
    printf "KESTRAN at rest: %.2f s of CPU in %.0f s, %.3f %% of one core%s\n", cpu, wall,
        100 * cpu / wall, t }'
