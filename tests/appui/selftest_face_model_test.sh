#!/usr/bin/env bash
# `PROGRAM --selftest DIR` with a face model whose descriptor.bin has one byte changed: the text
# part gives the refusal's reason, and the face tab is drawn after that check, so its picture is
# neither the one of a sound model nor the one of a folder without a model.
set -euo pipefail
program=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
model=${KESTRAN_RESOURCES:-$root/resources}/descriptor
if [[ ! -f $model/descriptor.bin ]]; then
    if [[ -n ${KESTRAN_NO_FACE_DESCRIPTOR:-} && ${KESTRAN_NO_FACE_DESCRIPTOR} != 0 ]]; then
        echo "KESTRAN_NO_FACE_DESCRIPTOR is set: skipped"
        exit 0
    fi
    echo "FAIL: the face descriptor model is not installed: run scripts/install-deps.sh, or set KESTRAN_NO_FACE_DESCRIPTOR=1 to skip"
    exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME/kestran" "$tmp/changed" "$tmp/missing"
echo '{"language": "ru"}' >"$XDG_CONFIG_HOME/kestran/defaults.json"
cp "$model"/descriptor.json "$model"/descriptor.bin "$model"/descriptor.sha256 "$tmp/changed/"
printf 'Z' | dd of="$tmp/changed/descriptor.bin" bs=1 seek=1000 conv=notrunc status=none

for run in sound changed missing; do
    case $run in
    sound) folder=$model ;;
    *) folder=$tmp/$run ;;
    esac
    KESTRAN_DESCRIPTOR_DIR=$folder "$program" --selftest "$tmp/$run" >"$tmp/$run.out" 2>&1 ||
        { echo "FAIL: $run: the self-test failed"; cat "$tmp/$run.out"; exit 1; }
done
said="ДЕСКРИПТОР ЛИЦА: модель не загружена — descriptor.bin не совпадает с descriptor.sha256"
grep -qF "$said" "$tmp/changed.out" ||
    { echo "FAIL: the refusal's reason is not printed:"; cat "$tmp/changed.out"; exit 1; }
face=settings-3-face.png
if cmp -s "$tmp/changed/$face" "$tmp/sound/$face"; then
    echo "FAIL: the face tab of a refused model is drawn as the one of a sound model"
    exit 1
fi
if cmp -s "$tmp/changed/$face" "$tmp/missing/$face"; then
    echo "FAIL: the face tab of a refused model is drawn as the one of a missing model"
    exit 1
fi
echo "PASS"
