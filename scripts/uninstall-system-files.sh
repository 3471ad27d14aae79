#!/usr/bin/env bash
# Removes the files scripts/install-deps.sh put under /etc: the PAM service, the udev rule that
# gives the seat's user /dev/uinput, and the module load. The Debian packages and the locale stay,
# since other programs may use them.
set -euo pipefail

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

$sudo rm -f /etc/pam.d/kestran /etc/udev/rules.d/70-kestran-uinput.rules /etc/modules-load.d/kestran.conf
if command -v udevadm >/dev/null 2>&1; then
    $sudo udevadm control --reload >/dev/null 2>&1 || true
fi
echo "Removed KESTRAN's files under /etc; /dev/uinput access and the uinput module go at the next restart."
