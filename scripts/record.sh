# shellcheck shell=bash
# Sourced by the set-up and the removal. The record of what scripts/install-deps.sh added to this
# system, a line each: "package NAME" (a Debian package that was not installed before), "file PATH"
# (under /etc), "locale NAME". scripts/uninstall-system-files.sh takes it away.
record=/var/lib/kestran/installed

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Adds the line to the record, once; under the record's lock, since two set-ups may run at once.
remember() { # line
    grep -qxF -- "$1" "$record" 2>/dev/null && return 0
    $sudo mkdir -p "${record%/*}"
    $sudo flock "$record" sh -c '
        [ -s "$2" ] || echo "# What scripts/install-deps.sh of KESTRAN added; scripts/uninstall-system-files.sh takes it away." >"$2"
        grep -qxF -- "$1" "$2" || printf "%s\n" "$1" >>"$2"' sh "$1" "$record"
}

# Drops from the record the lines given on standard input.
forget() {
    [ -f "$record" ] || return 0
    local lines
    lines=$(mktemp)
    cat >"$lines"
    $sudo flock "$record" sh -c 'grep -vxF -f "$1" "$2" >"$2.new" || true; cat "$2.new" >"$2"; rm -f "$2.new"' \
        sh "$lines" "$record"
    rm -f "$lines"
}

# The record's entries of one kind ("package", "file", "locale"), one a line.
recorded() { # kind
    [ -f "$record" ] || return 0
    sed -n "s/^$1 //p" "$record"
}
