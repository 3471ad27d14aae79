#!/usr/bin/env bash
# Fails when a folder of src/ includes a folder that its library does not link. The layers, as
# the build links them, bottom up:
#
#   base → platform → app (with hud/model, its plain drawing vocabulary) → facenet → face
#                          app → phone, apkserver      app → unlock
#   core → hud → wiring (the adapters the coordinator reaches the rest through) → app/ui
#        → settingsui → selftest → program (the owner that main makes, where all is put together)
#
# The core (base to unlock) has no Qt in its headers and never includes the ring above it: the
# coordinator owns the interfaces that the face scans, the phone link and the lock-screen panel
# are plugged into, the wiring's adapters implement them, and only the program's owner plugs them
# in. src/main.cpp sits on top of the program.
set -euo pipefail
cd "$(dirname "$0")/../src"

# What each folder may include besides itself.
declare -A may=(
    [base]=''
    [platform]='base'
    [hud/model]='base platform app'
    [app]='base platform hud/model'
    [facenet]='base platform app hud/model'
    [face]='base platform app hud/model facenet'
    [phone]='base platform app hud/model'
    [apkserver]='base platform app hud/model'
    [unlock]='base platform app hud/model'
    [hud]='base platform app hud/model unlock'
    [wiring]='base platform app hud/model facenet face phone apkserver unlock hud'
    [app/ui]='base platform app hud/model facenet face phone apkserver unlock hud wiring'
    [settingsui]='base platform app hud/model facenet face phone apkserver unlock hud wiring app/ui'
    [selftest]='base platform app hud/model facenet face phone apkserver unlock hud wiring app/ui settingsui'
    [program]='base platform app hud/model facenet face phone apkserver unlock hud wiring app/ui settingsui selftest'
)

# The folder a path below src/ belongs to.
folder_of() {
    case $1 in
    hud/model/*) echo hud/model ;;
    app/ui/*) echo app/ui ;;
    */*) echo "${1%%/*}" ;;
    *) echo . ;;
    esac
}

failed=0
while IFS= read -r file; do
    own=$(folder_of "$file")
    [ "$own" = . ] && continue
    if [ -z "${may[$own]+set}" ]; then
        printf 'check-layers: %s: the folder %s has no place in the layers\n' "$file" "$own" >&2
        failed=1
        continue
    fi
    while IFS= read -r included; do
        theirs=$(folder_of "$included")
        [ "$theirs" = . ] || [ "$theirs" = "$own" ] && continue
        [ -z "${may[$theirs]+set}" ] && continue # not a folder of src/ (a system header)
        case " ${may[$own]} " in
        *" $theirs "*) ;;
        *)
            printf 'check-layers: %s (%s) includes "%s" (%s)\n' "$file" "$own" "$included" "$theirs" >&2
            failed=1
            ;;
        esac
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
done < <(find . -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)

exit $failed
