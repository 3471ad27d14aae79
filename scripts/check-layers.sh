#!/usr/bin/env bash
# Fails when a folder of src/ includes a folder it must not know. The layers, bottom up:
#
#   base → platform → app (with hud/model, its plain drawing vocabulary)
#        → facenet → face
#        → phone, apkserver
#        → unlock → hud → wiring (the composition root) → app/ui → settingsui → selftest
#
# hud, app/ui, settingsui and selftest are the Qt ring.
#
# The core (base, platform, app, hud/model, facenet, face, phone, apkserver, unlock) never
# includes the Qt ring or the wiring: the coordinator owns the interfaces that the face scans, the
# phone link and the lock-screen panel are plugged into, and only the wiring plugs them in. The
# platform layer includes nothing above base, and base nothing at all.
set -euo pipefail
cd "$(dirname "$0")/../src"

failed=0
# forbid <what> <include folders, as an extended regex> <folders let through, or ''> <files…>
forbid() {
    local what=$1 folders=$2 allowed=$3
    shift 3
    local hits
    hits=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($folders)/" /dev/null "$@" || true)
    if [ -n "$allowed" ] && [ -n "$hits" ]; then
        hits=$(grep -vE "\"($allowed)/" <<<"$hits" || true)
    fi
    if [ -n "$hits" ]; then
        printf 'check-layers: %s:\n%s\n' "$what" "$hits" >&2
        failed=1
    fi
}
sources() { find "$@" \( -path app/ui -prune -o -path hud -prune \) -o \( -name '*.h' -o -name '*.cpp' \) -print; }

# hud/model is core; the rest of hud is the ring.
forbid "the core includes the Qt ring or the wiring" 'app/ui|hud|settingsui|selftest|wiring' 'hud/model' \
    $(sources base platform app facenet face phone apkserver unlock) $(find hud/model -name '*.h' -o -name '*.cpp')
forbid "the platform includes a layer above base" \
    'app|hud|facenet|face|phone|apkserver|unlock|wiring|settingsui|selftest' '' $(sources platform)
forbid "base includes a layer above it" \
    'platform|app|hud|facenet|face|phone|apkserver|unlock|wiring|settingsui|selftest' '' $(sources base)

exit $failed
