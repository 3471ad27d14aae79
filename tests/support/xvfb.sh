# Sourced by the tests that need a private X display. The caller sets `tmp` (its own folder) and
# a `fail` function, and calls stop_xvfb when it cleans up.

xvfb_pid=""

# Waits up to $1 tenths of a second for the command that follows to succeed. A wait for another
# program (Xvfb, a window manager, KESTRAN) is a minute: on a busy machine it costs time only when
# something is really wrong.
until_true() {
    local tries=$1
    shift
    for ((i = 0; i < tries; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Starts Xvfb with one screen of $1 (WIDTHxHEIGHTxDEPTH), its framebuffer in $tmp/fb, and points
# DISPLAY at it. -noreset: the server resets when its last client leaves, and closes then a client
# whose connection is still being set up (the program starting as the test's xwininfo ends).
start_xvfb() {
    mkdir -p "$tmp/fb"
    Xvfb -displayfd 3 -screen 0 "$1" -fbdir "$tmp/fb" -nolisten tcp -noreset 3>"$tmp/display" \
        2>"$tmp/xvfb.err" &
    xvfb_pid=$!
    until_true 600 test -s "$tmp/display" || fail "Xvfb did not start"
    export DISPLAY=:$(head -n1 "$tmp/display")
    until_true 600 xwininfo -root >/dev/null 2>&1 || fail "Xvfb does not answer on $DISPLAY"
}

# For a failure's report: whether the server still runs, and what it said.
report_xvfb() {
    [[ -n $xvfb_pid ]] || return 0
    if kill -0 "$xvfb_pid" 2>/dev/null; then echo "  Xvfb runs on $DISPLAY" >&2; else echo "  Xvfb has ended" >&2; fi
    [[ -f $tmp/xvfb.err ]] && sed 's/^/  xvfb: /' "$tmp/xvfb.err" >&2
    return 0
}

stop_xvfb() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
}
