#!/usr/bin/env bash
# Runs a test, as root, in a mount namespace of its own whose /etc, /usr/local/bin and /tmp are
# private: the accounts it adds, the set-id copies it installs and the files it makes there are
# seen by no process outside, and go with the namespace's last process, also when the test is
# killed. KESTRAN_PRIVATE_SYSTEM=1 then tells the tests that need root that they may make them.
# Not as root, or where no mount namespace can be made, the test runs as it is and those tests
# skip.
#
#   tests/support/private_system.sh COMMAND [ARG...]
set -euo pipefail

# The mounts that the folder's overlay would cover (a container's /etc/hosts), outermost only.
mounts_within() { # folder
    local target last=""
    findmnt -rn -o TARGET | while read -r target; do
        printf -v target '%b' "$target" # findmnt writes a space as \x20
        case $target in "$1"/*) ;; *) continue ;; esac
        if [ -z "$last" ] || [[ $target != "$last"/* ]]; then
            echo "$target"
            last=$target
        fi
    done
}

# The folder as it is, with every change made to it kept in `private`. Each step is checked: in a
# condition, as it is called, bash would go on past a failed one.
overlay() { # folder, private
    local dir=$1 keep=$2/${1//\//_} target inside
    mkdir "$keep" "$keep.upper" "$keep.work" &&
        chown --reference="$dir" "$keep.upper" &&
        chmod --reference="$dir" "$keep.upper" || return 1
    mapfile -t inside < <(mounts_within "$dir")
    mount --rbind "$dir" "$keep" &&
        mount -t overlay kestran-private \
            -o "lowerdir=$dir,upperdir=$keep.upper,workdir=$keep.work" "$dir" || return 1
    for target in "${inside[@]}"; do
        if [ ! -e "$target" ]; then
            if [ -d "$keep${target#"$dir"}" ]; then mkdir -p "$target"; else touch "$target"; fi
        fi
        mount --rbind "$keep${target#"$dir"}" "$target" || return 1
    done
    [ "$(findmnt -n -o FSTYPE --mountpoint "$dir")" = overlay ]
}

set_up() {
    # The changes are kept on a tmpfs mounted for a moment at /tmp, then covered by the test's own
    # /tmp, so that no process of the test can reach them but through the overlays.
    mount -t tmpfs -o mode=0700 kestran-private /tmp &&
        overlay /etc /tmp &&
        { [ ! -d /usr/local/bin ] || overlay /usr/local/bin /tmp; } &&
        mount -t tmpfs -o mode=1777 kestran-tmp /tmp
}

if [ "${1-}" = --inside ]; then
    shift
    if error=$(set_up 2>&1); then
        export KESTRAN_PRIVATE_SYSTEM=1
    else
        echo "private_system.sh: no private /etc here (${error//$'\n'/; }): the tests that need root skip" >&2
    fi
    exec "$@"
fi
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
    exec unshare --mount --propagation private -- "$0" --inside "$@"
fi
exec "$@"
