#!/usr/bin/env bash
# `PROGRAM --selftest DIR` prints its header first, creates DIR with its parents, renders every
# picture in order at twice its point size, and ends with 0. It leaves the owner's log, settings
# and keychain alone.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh" # until_true
tmp=$(mktemp -d)
bus_pid="" monitor_pid=""
cleanup() {
    for pid in $monitor_pid $bus_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
unset DISPLAY WAYLAND_DISPLAY

# The owner's session bus, watched: a keychain call is a message to the Secret Service.
dbus-daemon --config-file="$here/../support/private_bus.conf" --address="unix:dir=$tmp" --nofork \
    --print-address=3 3>"$tmp/bus.address" 2>"$tmp/bus.err" &
bus_pid=$!
until_true 600 test -s "$tmp/bus.address" || { echo "FAIL: no session bus"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/bus.address")
export DBUS_SESSION_BUS_ADDRESS
dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" >"$tmp/bus.log" 2>&1 &
monitor_pid=$!
until_true 600 grep -q NameLost "$tmp/bus.log" || { echo "FAIL: no bus monitor"; exit 1; }

# The owner's settings and log, which the run must leave as they are.
mkdir -p "$XDG_CONFIG_HOME/kestran" "$XDG_STATE_HOME/kestran" "$HOME"
echo '{"language": "ru"}' >"$XDG_CONFIG_HOME/kestran/defaults.json"
echo '2026-01-01 09:00:00.000  KESTRAN запущен. Режим: оба' >"$XDG_STATE_HOME/kestran/KESTRAN.log"
chmod 600 "$XDG_CONFIG_HOME/kestran/defaults.json" "$XDG_STATE_HOME/kestran/KESTRAN.log"
cp -a "$XDG_CONFIG_HOME/kestran/defaults.json" "$tmp/defaults.kept"
cp -a "$XDG_STATE_HOME/kestran/KESTRAN.log" "$tmp/log.kept"
owned() { find "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" | sort; }
owned >"$tmp/owned.before"

out=$tmp/out/nested
status=0
"$program" --selftest "$out" >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: exit status $status"; cat "$tmp/stderr"; exit 1; }
cmp -s "$XDG_CONFIG_HOME/kestran/defaults.json" "$tmp/defaults.kept" ||
    { echo "FAIL: the settings changed:"; cat "$XDG_CONFIG_HOME/kestran/defaults.json"; exit 1; }
cmp -s "$XDG_STATE_HOME/kestran/KESTRAN.log" "$tmp/log.kept" ||
    { echo "FAIL: the log changed:"; cat "$XDG_STATE_HOME/kestran/KESTRAN.log"; exit 1; }
owned | diff "$tmp/owned.before" - || { echo "FAIL: files came or went"; exit 1; }
if grep -q 'org.freedesktop.secrets' "$tmp/bus.log"; then
    echo "FAIL: the keychain was asked:"
    grep 'org.freedesktop.secrets' "$tmp/bus.log" | head -n5
    exit 1
fi
first=$(head -n1 "$tmp/stdout")
[[ $first == "Самопроверка KESTRAN (без камеры и Bluetooth):" ]] || {
    echo "FAIL: first line: $first"
    exit 1
}
[[ -d $out ]] || { echo "FAIL: no output directory"; exit 1; }
[[ ! -e $HOME/Desktop/KESTRAN.desktop ]] || { echo "FAIL: the self-test made a shortcut"; exit 1; }

# The pictures in their order, with their size in pixels.
expected=(
    "settings-1-overview.png 1280x1040"
    "settings-0-window.png 1640x1360"
    "settings-2-password.png 1280x1040"
    "settings-2b-search.png 1280x1040"
    "settings-3-face.png 1280x1040"
    "settings-4-iphone.png 1280x1040"
    "settings-5-animation.png 1280x1040"
    "settings-6-appearance.png 1280x1640"
    "qr-sample.png 480x480"
    "menu-icon.png 180x180"
    "tray-icon.png 36x36"
    "settings-3b-face-strictness.png 1280x1280"
    "enroll-ring.png 1800x640"
    "anim-hoops-success.png 1900x380"
    "anim-hoops-fail.png 1900x380"
    "anim-style4-ok.png 1900x380"
    "anim-style4-fail.png 1900x380"
    "anim-style5-ok.png 1900x380"
    "anim-style5-fail.png 1900x380"
    "anim-style6-ok.png 1900x380"
    "anim-style6-fail.png 1900x380"
    "anim-hoops-phone.png 1900x380"
    "challenge.png 1680x400"
)
drawn=$(sed -n 's/^  нарисовано: //p' "$tmp/stdout")
want=$(printf '%s\n' "${expected[@]}" | cut -d' ' -f1)
[[ $drawn == "$want" ]] || { echo "FAIL: pictures drawn:"; echo "$drawn"; exit 1; }

# Width and height are the big-endian words at bytes 16 and 20 of a PNG.
png_size() {
    local words
    read -r -a words < <(od -An -tu1 -j16 -N8 "$1")
    echo "$(((words[0] << 24) + (words[1] << 16) + (words[2] << 8) + words[3]))x$(((words[4] << 24) + (words[5] << 16) + (words[6] << 8) + words[7]))"
}
for entry in "${expected[@]}"; do
    name=${entry% *} size=${entry#* }
    [[ -f $out/$name ]] || { echo "FAIL: $name not written"; exit 1; }
    got=$(png_size "$out/$name")
    [[ $got == "$size" ]] || { echo "FAIL: $name is $got, not $size"; exit 1; }
done

grep -qx '  питание сейчас: \(сеть\|батарея\)' "$tmp/stdout" || { echo "FAIL: no power line"; exit 1; }
grep -A1 -x '  нарисовано: settings-2b-search.png' "$tmp/stdout" | grep -q '^  питание сейчас: ' ||
    { echo "FAIL: the power line does not follow the search tab"; exit 1; }
qr=$(grep '^  QR содержит: ' "$tmp/stdout") || { echo "FAIL: no QR line"; exit 1; }
[[ $qr =~ ^\ \ QR\ содержит:\ kestran://pair\?v=1\&mac=.{17}…$ ]] || { echo "FAIL: $qr"; exit 1; }
# The pose and embedding checks come after the pictures, in that order.
last_picture=$(grep -n '^  нарисовано: ' "$tmp/stdout" | tail -n1 | cut -d: -f1)
pose=$(grep -n '^Поза головы' "$tmp/stdout" | head -n1 | cut -d: -f1)
sface=$(grep -n '^SFace:' "$tmp/stdout" | head -n1 | cut -d: -f1)
[[ -n $pose && -n $sface && $last_picture -lt $pose && $pose -lt $sface ]] ||
    { echo "FAIL: the pose and embedding checks do not follow the pictures"; exit 1; }

# In English, with one picture's name taken by a folder: that picture is reported unwritten, the
# others are written in the other language, and the run still ends with 0. A symbolic link
# planted at another name is replaced by the picture, never written through.
echo '{"language": "en"}' >"$XDG_CONFIG_HOME/kestran/defaults.json"
english=$tmp/out/english
mkdir -p "$english/menu-icon.png"
echo precious >"$tmp/victim"
ln -s "$tmp/victim" "$english/tray-icon.png"
status=0
"$program" --selftest "$english" >"$tmp/stdout-en" 2>"$tmp/stderr-en" || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: English run: exit status $status"; cat "$tmp/stderr-en"; exit 1; }
grep -qx '  NOT written: menu-icon.png' "$tmp/stdout-en" || { echo "FAIL: no unwritten line"; exit 1; }
drawn_en=$(sed -n 's/^  drawn: //p' "$tmp/stdout-en")
[[ $drawn_en == "$(grep -vx menu-icon.png <<<"$want")" ]] ||
    { echo "FAIL: English run drew:"; echo "$drawn_en"; exit 1; }
[[ $(cat "$tmp/victim") == precious ]] || { echo "FAIL: written through a planted link"; exit 1; }
[[ -f $english/tray-icon.png && ! -L $english/tray-icon.png ]] ||
    { echo "FAIL: the planted link was not replaced by the picture"; exit 1; }
# Every line of its own is in the interface language too.
[[ $(head -n1 "$tmp/stdout-en") == "KESTRAN self-test (without camera and Bluetooth):" ]] ||
    { echo "FAIL: English first line: $(head -n1 "$tmp/stdout-en")"; exit 1; }
grep -qx '  power now: \(mains\|battery\)' "$tmp/stdout-en" || { echo "FAIL: no English power line"; exit 1; }
grep -q '^Head pose ' "$tmp/stdout-en" || { echo "FAIL: no English pose checks"; exit 1; }
# Cyrillic letters are the UTF-8 sequences that start with the bytes D0 and D1.
if LC_ALL=C grep -n $'[\xd0\xd1]' "$tmp/stdout-en"; then
    echo "FAIL: Russian lines in the English run"
    exit 1
fi
for name in settings-2-password.png settings-6-appearance.png challenge.png; do
    ! cmp -s "$out/$name" "$english/$name" || { echo "FAIL: $name is the same in English"; exit 1; }
done
echo PASS
