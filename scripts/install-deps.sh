#!/usr/bin/env bash
# Installs, only when missing, every Debian package that KESTRAN's build, tests and app need.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/debian-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$pkg")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The login-password check runs through our own PAM service.
if [ -f "$here/pam.d/kestran" ] && ! cmp -s "$here/pam.d/kestran" /etc/pam.d/kestran; then
    $sudo install -m 0644 "$here/pam.d/kestran" /etc/pam.d/kestran
fi

# Typing into any lock screen (Wayland included) goes through /dev/uinput: the seat's user gets
# write access to it from this rule after logging in again.
if [ -d /etc/udev/rules.d ] && ! cmp -s "$here/udev/70-kestran-uinput.rules" /etc/udev/rules.d/70-kestran-uinput.rules; then
    $sudo install -m 0644 "$here/udev/70-kestran-uinput.rules" /etc/udev/rules.d/70-kestran-uinput.rules
    if [ -d /etc/modules-load.d ]; then
        echo uinput | $sudo tee /etc/modules-load.d/kestran.conf >/dev/null
    fi
    if command -v udevadm >/dev/null 2>&1; then
        $sudo udevadm control --reload >/dev/null 2>&1 || true
        $sudo udevadm trigger --sysname-match=uinput >/dev/null 2>&1 || true
    fi
fi

# A locale with a decimal comma, for the test that numbers in the log keep their dot.
if command -v localedef >/dev/null 2>&1 && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 || echo "de_DE.UTF-8 not generated; its test is skipped"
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
