#!/usr/bin/env bash
# Takes away what scripts/install-deps.sh added to this system, as its record
# /var/lib/kestran/installed lists it: always the files under /etc (the PAM service, the udev rule
# that gives the seat's user /dev/uinput, the module load); with --packages the Debian packages it
# installed that were not there before, and the locale it generated; with --user-data what KESTRAN
# keeps of the user (scripts/remove-user-data.sh), which it otherwise names and leaves. Run with
# sudo, the user is the one who called sudo.
#
#   scripts/uninstall-system-files.sh [--packages] [--user-data]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/record.sh"

packages=no
user_data=no
for arg in "$@"; do
    case $arg in
    --packages) packages=yes ;;
    --user-data) user_data=yes ;;
    *)
        echo "usage: $0 [--packages] [--user-data]" >&2
        exit 2
        ;;
    esac
done
failed=0

user=$(id -un)
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    user=$SUDO_USER
fi
# scripts/remove-user-data.sh as the user, with the user's own environment where this one is
# another's (the PATH kept, for the programs it runs).
as_the_user() { # argument...
    if [ "$user" = "$(id -un)" ]; then
        "$here/remove-user-data.sh" "$@"
        return
    fi
    local uid runtime
    uid=$(id -u "$user")
    runtime=/run/user/$uid
    [ -d "$runtime" ] || runtime=""
    setpriv --reuid="$uid" --regid="$(id -g "$user")" --init-groups --reset-env \
        env PATH="$PATH" ${runtime:+XDG_RUNTIME_DIR="$runtime"} "$here/remove-user-data.sh" "$@"
}

# First the user's files, while npm is there to clear its cache; nothing goes while KESTRAN runs.
if [ $user_data = yes ]; then
    status=0
    as_the_user || status=$?
    [ $status -ne 3 ] || exit 1
    [ $status -eq 0 ] || failed=1
fi

# The files under /etc: those the record lists, and the three by their names for a set-up that
# kept no record.
mapfile -t files < <({ recorded file | grep '^/etc/' | grep -v '/\.\./' || true; } |
    sort -u - <(printf '%s\n' /etc/pam.d/kestran /etc/udev/rules.d/70-kestran-uinput.rules \
        /etc/modules-load.d/kestran.conf))
$sudo rm -f -- "${files[@]}"
printf 'file %s\n' "${files[@]}" | forget
if command -v udevadm >/dev/null 2>&1; then
    $sudo udevadm control --reload >/dev/null 2>&1 || true
fi
echo "Removed KESTRAN's files under /etc; /dev/uinput access and the uinput module go at the next restart."

if [ $packages = yes ]; then
    installed=()
    for package in $(recorded package | grep -E '^[a-z0-9][a-z0-9+.-]*(:[a-z0-9-]+)?$' || true); do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
        if [ "$status" = installed ]; then
            installed+=("$package")
        else
            echo "package $package" | forget
        fi
    done
    if [ ${#installed[@]} -gt 0 ]; then
        # Only when no package of another's would go with them.
        others=$(comm -23 <(apt-get -s purge "${installed[@]}" | awk '$1 == "Purg" { print $2 }' | sort) \
            <(printf '%s\n' "${installed[@]}" | sort))
        if [ -n "$others" ]; then
            echo "The packages the set-up installed stay: removing them would remove these too, which it did not install: $(echo "$others" | tr '\n' ' ')" >&2
            failed=1
        else
            $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y "${installed[@]}"
            printf 'package %s\n' "${installed[@]}" | forget
        fi
    fi
    for locale in $(recorded locale); do
        if $sudo localedef --delete-from-archive "${locale%.UTF-8}.utf8"; then
            echo "locale $locale" | forget
        else
            failed=1
        fi
    done
fi

# The record goes once it lists nothing.
if [ -f "$record" ] && ! grep -qv '^#' "$record"; then
    $sudo rm -f "$record"
    $sudo rmdir --ignore-fail-on-non-empty "${record%/*}"
elif [ -f "$record" ] && [ $packages = no ]; then
    echo "Left installed, as $record lists (--packages removes them): $(grep -v '^#' "$record" | cut -d' ' -f2 | tr '\n' ' ')"
fi

if [ $user_data = no ]; then
    echo "Left in place, what KESTRAN keeps of $user (--user-data removes it):"
    as_the_user --list
fi
exit $failed
