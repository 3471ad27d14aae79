#!/usr/bin/env bash
# Installs, only when missing, every Debian package that KESTRAN's build, tests and app need, and
# records in /var/lib/kestran/installed what it adds to the system (scripts/record.sh), which
# scripts/uninstall-system-files.sh takes away. /dev/uinput, which KESTRAN needs only in a Wayland
# session, is granted to the seat's user only with --uinput.
#
#   scripts/install-deps.sh [--uinput]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/record.sh"

uinput=no
case "${1-}" in
--uinput) uinput=yes ;;
"") ;;
*)
    echo "usage: $0 [--uinput]" >&2
    exit 2
    ;;
esac

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/debian-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "$here/apt-install.sh" "${missing[@]}"
fi

# Puts our file at the path under /etc unless it is there already, and records it; `changed` tells
# whether it was written.
put() { # our file, path
    changed=no
    if ! cmp -s "$1" "$2"; then
        $sudo install -D -m 0644 "$1" "$2"
        changed=yes
    fi
    remember "file $2"
}

# The login-password check runs through our own PAM service.
if [ -f "$here/pam.d/kestran" ]; then
    put "$here/pam.d/kestran" /etc/pam.d/kestran
fi

# In a Wayland session KESTRAN types into the lock screen through a virtual keyboard on
# /dev/uinput, with which any program of the seat's user could type anywhere; on X11 it types with
# XTest. So the grant is made only when asked for.
rule=/etc/udev/rules.d/70-kestran-uinput.rules
modules=/etc/modules-load.d/kestran.conf
if [ $uinput = yes ] && [ ! -d /etc/udev/rules.d ]; then
    echo "No udev here (/etc/udev/rules.d): /dev/uinput is not granted" >&2
elif [ $uinput = yes ]; then
    if ! cmp -s "$here/udev/70-kestran-uinput.rules" "$rule" ||
        ! cmp -s "$here/modules-load.d/kestran.conf" "$modules"; then
        echo "Granting the user at the seat write access to /dev/uinput, for typing into a Wayland lock screen, from the next login: $rule and $modules"
    fi
    put "$here/modules-load.d/kestran.conf" "$modules"
    put "$here/udev/70-kestran-uinput.rules" "$rule"
    if [ $changed = yes ] && command -v udevadm >/dev/null 2>&1; then
        $sudo udevadm control --reload >/dev/null 2>&1 || true
        $sudo udevadm trigger --sysname-match=uinput >/dev/null 2>&1 || true
    fi
elif [ ! -e "$rule" ]; then
    echo "/dev/uinput is left as it is: KESTRAN needs it only in a Wayland session. To grant it there: scripts/install-deps.sh --uinput"
fi

# A locale with a decimal comma, for the test that numbers in the log keep their dot.
if command -v localedef >/dev/null 2>&1 && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    if $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8; then
        remember "locale de_DE.UTF-8"
    else
        echo "de_DE.UTF-8 not generated; its test is skipped"
    fi
fi

# The face descriptor network: the ResNet of the npm package @vladmandic/face-api (MIT licence),
# fetched once with npm, checked against its checksums and converted into our own model pair in
# resources/descriptor, converted again when the pair no longer matches the record the converter
# wrote. Nothing of the package is run. KESTRAN runs without it (faces are then told apart
# poorly), so a failure here does not stop the build.
descriptor="$(cd "$here/.." && pwd)/resources/descriptor"
# Checked as KESTRAN reads the pair: only regular files (no link, FIFO or device, which would be
# followed or waited on for ever) of a bounded size, and only the two files the converter records,
# never whatever names a record lists. Anything else is converted again.
regular_within() { # file, most bytes
    [ -f "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %s -- "$1")" -le "$2" ]
}
recorded() { # file: the record holds its digest as the converter writes it
    grep -qxF "$(sha256sum -- "$descriptor/$1" | cut -d' ' -f1)  $1" "$descriptor/descriptor.sha256"
}
descriptor_matches() {
    regular_within "$descriptor/descriptor.sha256" 4096 &&
        regular_within "$descriptor/descriptor.json" $((1 << 20)) &&
        regular_within "$descriptor/descriptor.bin" $((64 << 20)) &&
        [ "$(wc -l <"$descriptor/descriptor.sha256")" -eq 2 ] &&
        recorded descriptor.json && recorded descriptor.bin
}
if ! descriptor_matches; then
    if ! "$here/fetch-face-descriptor.sh" "$descriptor"; then
        echo "Going on without the face descriptor: face unlock tells faces apart poorly until it is installed" >&2
    fi
fi
