#!/usr/bin/env bash
# Installs Debian packages with apt-get, and records each package this made installed (those named
# and what they brought with them), for scripts/uninstall-system-files.sh --packages.
#
#   scripts/apt-install.sh PACKAGE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/record.sh"

arch=$(dpkg --print-architecture)
# The installed packages, a package of this machine's own architecture by its name alone, as apt-get
# names it.
installed() {
    dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' 2>/dev/null |
        awk -v arch=":$arch" '$1 == "installed" { sub(arch "$", "", $2); print $2 }' | sort
}

before=$(installed)
status=0
{ $sudo apt-get update && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y \
    --no-install-recommends "$@"; } || status=$?
# Also what a failed install left installed.
comm -13 <(printf '%s\n' "$before") <(installed) | while read -r package; do
    remember "package $package"
done
exit $status
