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
