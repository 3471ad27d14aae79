#!/usr/bin/env bash
# Removes the files KESTRAN keeps of the user who runs it, or with --list names those there are:
# the settings, the log, the single-instance socket, the autostart entry, the desktop shortcut, the
# three keyring items, ~/.cache/kestran, the face model's entries in npm's cache, and the face
# model in resources/descriptor of this tree. scripts/uninstall-system-files.sh runs it as the
# user whose files they are. Exits with 3, having removed nothing, while KESTRAN runs.
#
#   scripts/remove-user-data.sh [--list]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
descriptor=$(cd "$here/.." && pwd)/resources/descriptor
package=@vladmandic/face-api
user=$(id -un)
config=${XDG_CONFIG_HOME:-$HOME/.config}
state=${XDG_STATE_HOME:-$HOME/.local/state}
cache=${XDG_CACHE_HOME:-$HOME/.cache}

list=no
case "${1-}" in
--list) list=yes ;;
"") ;;
*)
    echo "usage: $0 [--list]" >&2
    exit 2
    ;;
esac

# The Desktop folder as user-dirs.dirs names it, else ~/Desktop.
desktop_folder() {
    local line
    line=$(grep -m1 '^XDG_DESKTOP_DIR=' "$config/user-dirs.dirs" 2>/dev/null) || {
        echo "$HOME/Desktop"
        return
    }
    line=${line#XDG_DESKTOP_DIR=}
    line=${line#\"}
    line=${line%\"}
    echo "${line/#\$HOME/$HOME}"
}

# The files and folders there are; the desktop shortcut only where it is KESTRAN's own.
files=()
for path in "$config/kestran" "$state/kestran" "${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/kestran.sock}" \
    "$cache/kestran" "$config/autostart/kestran.desktop" "$descriptor"; do
    [ -n "$path" ] && { [ -e "$path" ] || [ -L "$path" ]; } && files+=("$path")
done
shortcut=$(desktop_folder)/KESTRAN.desktop
if [ -f "$shortcut" ] && grep -qx 'X-Kestran-Shortcut=true' "$shortcut"; then
    files+=("$shortcut")
fi

# The keys of the face model's package in npm's cache.
npm_keys=()
if command -v npm >/dev/null 2>&1; then
    mapfile -t npm_keys < <(npm cache ls "$package" 2>/dev/null || true)
fi
services=(kestran.password kestran.face kestran.phones)

if [ $list = yes ]; then
    for path in "${files[@]}"; do
        echo "  $path"
    done
    joined="${services[*]}"
    echo "  the keyring items, if any, of service ${joined// /, } with account $user"
    if [ ${#npm_keys[@]} -gt 0 ]; then
        echo "  $package in npm's cache ($(npm config get cache 2>/dev/null))"
    fi
    exit 0
fi

if pgrep -u "$(id -u)" -x kestran >/dev/null 2>&1; then
    echo "KESTRAN is running: quit it (its menu) and run this again" >&2
    exit 3
fi
failed=0
for path in "${files[@]}"; do
    rm -rf -- "$path" || failed=1
done
# The session bus, also where the caller's environment did not name it (sudo).
bus=/run/user/$(id -u)/bus
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$bus
fi
if command -v secret-tool >/dev/null 2>&1 && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    for service in "${services[@]}"; do
        secret-tool clear service "$service" account "$user" || failed=1
    done
else
    echo "The keyring items stay: no secret-tool or no session bus here. In your session: secret-tool clear service kestran.password account $user (and kestran.face, kestran.phones)" >&2
    failed=1
fi
# npm has no removal of one package: its index entries are dropped, and verify then deletes the
# content no entry names any more.
if [ ${#npm_keys[@]} -gt 0 ]; then
    { npm cache clean "${npm_keys[@]}" >/dev/null && npm cache verify >/dev/null; } || failed=1
fi
[ $failed -eq 0 ] && echo "Removed what KESTRAN kept of $user"
exit $failed
