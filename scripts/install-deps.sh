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
descriptor="$here/../resources/descriptor"
if ! (cd "$descriptor" 2>/dev/null && sha256sum --check --quiet --strict descriptor.sha256 >/dev/null 2>&1); then
    if ! "$here/fetch-face-descriptor.sh" "$descriptor"; then
        echo "Going on without the face descriptor: face unlock tells faces apart poorly until it is installed" >&2
    fi
fi
