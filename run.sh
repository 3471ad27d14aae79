#!/usr/bin/env bash
# Installs what is missing, builds, and starts KESTRAN. `./run.sh --selftest DIR` renders the
# self-test into DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"

# /dev/uinput only for a Wayland session, where KESTRAN types through it (on X11 it uses XTest).
if [ "${XDG_SESSION_TYPE:-}" = wayland ]; then
    scripts/install-deps.sh --uinput
else
    scripts/install-deps.sh
fi

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAN_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target kestran

exec "$build/kestran" "$@"
