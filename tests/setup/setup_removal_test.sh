#!/usr/bin/env bash
# The set-up on a machine without KESTRAN, then the removal: /dev/uinput granted only when asked
# for (./run.sh asks on a Wayland session alone), with its module load each time; a record of the
# packages that were not there before and of the files under /etc; without flags the removal takes
# the files under /etc and names the user's files it leaves; with --packages and --user-data,
# run with sudo, it takes the rest, the user's files being those of the user who called sudo,
# and no package that someone else's needs. Afterwards nothing the set-up added is left.
#
# Runs as root in a mount namespace of its own (private /etc, /var/lib, /run and /tmp), with
# apt-get, dpkg-query, the locale tools, udevadm, npm and secret-tool stood in for on the PATH.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: skipped"
    exit 77
fi
if [ "${1-}" != --inside ]; then
    exec "$root/tests/support/private_system.sh" "$0" --inside
fi
if [ "${KESTRAN_PRIVATE_SYSTEM-}" != 1 ]; then
    echo "no private mount namespace here: skipped"
    exit 77
fi
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# /var/lib with its changes kept here; /run empty.
mkdir /tmp/var-lib.upper /tmp/var-lib.work
mount -t overlay kestran-test -o lowerdir=/var/lib,upperdir=/tmp/var-lib.upper,workdir=/tmp/var-lib.work /var/lib
mount -t tmpfs -o mode=0755 kestran-run /run
# A machine without KESTRAN, whatever this one has.
rm -rf /etc/pam.d/kestran /etc/udev/rules.d/70-kestran-uinput.rules /etc/modules-load.d/kestran.conf \
    /var/lib/kestran

work=$(mktemp -d)
chmod 0755 "$work"
tree=$work/tree
mkdir -p "$tree/tools" "$tree/resources"
cp -r "$root/scripts" "$tree/"
cp "$root/run.sh" "$tree/"
cp -r "$root/tools/face_descriptor" "$tree/tools/"

# The stand-ins, with the state of the packages and locales in files (named in them: the removal
# runs the user's part with the user's own environment).
bin=$work/bin
mkdir "$bin"
FAKE_DPKG=$work/dpkg FAKE_LOCALES=$work/locales FAKE_LOG=$work/log
: >"$FAKE_LOCALES"
: >"$FAKE_LOG"
chmod 0666 "$FAKE_LOG"
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$root/scripts/debian-packages.txt")
# Two of the packages are there before the set-up.
printf '%s\n' base-files "${wanted[0]}" "${wanted[1]}" >"$FAKE_DPKG"
dep=libkestran-pulled-in
cat >"$bin/dpkg-query" <<EOF
#!/bin/bash
[ "\$1" = -W ] || exit 1
if [ \$# -eq 3 ]; then
    grep -qx "\$3" $FAKE_DPKG && printf installed && exit 0
    exit 1
fi
sed 's/^/installed /' $FAKE_DPKG
EOF
cat >"$bin/apt-get" <<EOF
#!/bin/bash
echo "apt-get \$*" >>$FAKE_LOG
case "\$1 \$2" in
"update "*) ;;
"install -y") shift 3; printf '%s\n' "\$@" $dep >>$FAKE_DPKG; sort -u -o $FAKE_DPKG $FAKE_DPKG ;;
"-s purge")
    shift 2
    for p in "\$@"; do echo "Purg \$p [1.0]"; done
    # Someone's own program that needs a package the set-up brought.
    if printf '%s\n' "\$@" | grep -qx $dep && grep -qx their-app $FAKE_DPKG; then echo "Purg their-app [2.0]"; fi ;;
"purge -y") shift 2; for p in "\$@"; do sed -i "/^\$p\\\$/d" $FAKE_DPKG; done ;;
*) exit 100 ;;
esac
EOF
cat >"$bin/locale" <<EOF
#!/bin/bash
[ "\$1" = -a ] && printf 'C\nPOSIX\n' && cat $FAKE_LOCALES
EOF
cat >"$bin/localedef" <<EOF
#!/bin/bash
case "\$*" in
"-i de_DE -c -f UTF-8 de_DE.UTF-8") echo de_DE.utf8 >>$FAKE_LOCALES ;;
"--delete-from-archive de_DE.utf8") sed -i '/^de_DE.utf8\$/d' $FAKE_LOCALES ;;
*) exit 1 ;;
esac
EOF
cat >"$bin/udevadm" <<EOF
#!/bin/bash
echo "udevadm \$*" >>$FAKE_LOG
EOF
# npm's cache as a list of keys in the home of whoever runs it; no registry.
cat >"$bin/npm" <<'EOF'
#!/bin/bash
index=$HOME/.npm/index
case "$1 $2" in
"cache ls") grep -F "${3#*/}" "$index" 2>/dev/null ;;
"cache clean") shift 2; for key in "$@"; do grep -vxF "$key" "$index" >"$index.new"; mv "$index.new" "$index"; done ;;
"cache verify") ;;
"config get") echo "$HOME/.npm" ;;
*) exit 1 ;;
esac
EOF
cat >"$bin/secret-tool" <<EOF
#!/bin/bash
echo "secret-tool \$(id -un) \$*" >>$FAKE_LOG
EOF
# ./run.sh's build, standing in for cmake, and the program it starts.
cat >"$bin/cmake" <<'EOF'
#!/bin/bash
case $1 in
-S) mkdir -p "$4" ;;
--build) printf '#!/bin/sh\n' >"$2/kestran" && chmod +x "$2/kestran" ;;
esac
EOF
chmod +x "$bin"/*
export PATH="$bin:$PATH" HOME=$work/root-home
mkdir -p "$HOME/.config/kestran"
echo '{}' >"$HOME/.config/kestran/defaults.json"
# No registry: the face model is not fetched, and the set-up goes on.
export npm_config_registry=http://127.0.0.1:9/

etc_before=$(find /etc -xdev | sort)
rule=/etc/udev/rules.d/70-kestran-uinput.rules
modules=/etc/modules-load.d/kestran.conf
record=/var/lib/kestran/installed
[ ! -e $record ] || fail "a record before the set-up"
[ ! -e $rule ] || fail "a uinput rule before the set-up (this machine's own: the test cannot tell)"

# The set-up as ./test.sh and CI run it: no grant, and how to ask for it.
"$tree/scripts/install-deps.sh" >"$work/out" 2>&1 || fail "the set-up failed: $(cat "$work/out")"
[ ! -e $rule ] && [ ! -e $modules ] || fail "the set-up granted /dev/uinput without being asked"
grep -qF "To grant it there: scripts/install-deps.sh --uinput" "$work/out" || fail "no word of how to grant /dev/uinput: $(cat "$work/out")"
[ -f /etc/pam.d/kestran ] || fail "no PAM service"
for p in "${wanted[@]:2}" $dep; do
    grep -qx "package $p" $record || fail "the record lacks $p"
done
for p in "${wanted[0]}" "${wanted[1]}" base-files; do
    ! grep -qx "package $p" $record || fail "the record lists $p, which was there before"
done
grep -qx "file /etc/pam.d/kestran" $record || fail "the record lacks the PAM service"
grep -qx "locale de_DE.UTF-8" $record || fail "the record lacks the locale"
[ "$(stat -c '%U %a' $record)" = "root 644" ] || fail "the record is $(stat -c '%U %a' $record)"

# ./run.sh: on X11 no grant; on Wayland the grant, said before it is made.
XDG_SESSION_TYPE=x11 "$tree/run.sh" >"$work/out" 2>&1 || fail "./run.sh failed on X11: $(cat "$work/out")"
[ ! -e $rule ] && [ ! -e $modules ] || fail "./run.sh on X11 granted /dev/uinput"
XDG_SESSION_TYPE=wayland "$tree/run.sh" >"$work/out" 2>&1 || fail "./run.sh failed on Wayland: $(cat "$work/out")"
cmp -s "$root/scripts/udev/70-kestran-uinput.rules" $rule && [ "$(cat $modules)" = uinput ] ||
    fail "./run.sh on Wayland did not grant /dev/uinput"
[ "$(grep -c "Granting the user at the seat write access to /dev/uinput" "$work/out")" -eq 1 ] ||
    fail "the grant is not said in one line: $(cat "$work/out")"
# A module load that went comes back with the grant.
rm $modules
"$tree/scripts/install-deps.sh" --uinput >"$work/out" 2>&1 || fail "the set-up failed: $(cat "$work/out")"
[ "$(cat $modules 2>/dev/null)" = uinput ] || fail "the module load did not come back with the grant"
for f in $rule $modules; do
    [ "$(grep -cx "file $f" $record)" -eq 1 ] || fail "the record lists $f not once"
done
[ "$(grep -c . $record)" -eq "$(sort -u $record | grep -c .)" ] || fail "the record has a line twice"

# The user who runs the removal with sudo, with what KESTRAN keeps of theirs.
owner=kestran-test-owner
useradd --create-home --home-dir /tmp/$owner --shell /usr/sbin/nologin --no-log-init $owner ||
    fail "useradd $owner"
uid=$(id -u $owner)
home=/tmp/$owner
mkdir -p /run/user/$uid /run/user/0
/usr/bin/python3 -c 'import socket, sys
for path in sys.argv[1:]:
    socket.socket(socket.AF_UNIX).bind(path)' /run/user/$uid/bus /run/user/$uid/kestran.sock /run/user/0/bus
mkdir -p "$home"/{.config/kestran,.config/autostart,.local/state/kestran,.cache/kestran,Desktop,.npm}
echo '{}' >"$home/.config/kestran/defaults.json"
echo line >"$home/.local/state/kestran/KESTRAN.log"
echo cache >"$home/.cache/kestran/kestran.sock"
printf '[Desktop Entry]\n' >"$home/.config/autostart/kestran.desktop"
printf '[Desktop Entry]\nX-Kestran-Shortcut=true\n' >"$home/Desktop/KESTRAN.desktop"
printf '[Desktop Entry]\n' >"$home/Desktop/theirs.desktop"
printf '%s\n' "make-fetch-happen:request-cache:https://registry.npmjs.org/@vladmandic/face-api/-/face-api-1.7.15.tgz" \
    "make-fetch-happen:request-cache:https://registry.npmjs.org/@vladmandic%2fface-api" \
    "make-fetch-happen:request-cache:https://registry.npmjs.org/left-pad" >"$home/.npm/index"
chown -R $owner: "$home" /run/user/$uid
chmod 0700 /run/user/$uid
mkdir -p "$tree/resources/descriptor"
echo model >"$tree/resources/descriptor/descriptor.bin"
chown -R $owner: "$tree"
theirs=("$home/.config/kestran" "$home/.local/state/kestran" "$home/.cache/kestran"
    "$home/.config/autostart/kestran.desktop" "$home/Desktop/KESTRAN.desktop"
    /run/user/$uid/kestran.sock "$tree/resources/descriptor")

# Without flags: the files under /etc go; the packages stay recorded; the user's files stay, named.
SUDO_USER=$owner "$tree/scripts/uninstall-system-files.sh" >"$work/out" 2>&1 ||
    fail "the removal failed: $(cat "$work/out")"
for f in /etc/pam.d/kestran $rule $modules; do
    [ ! -e $f ] || fail "$f stayed"
    ! grep -qx "file $f" $record || fail "the record still lists $f"
done
grep -qx "package $dep" $record || fail "the packages went from the record without --packages"
for path in "${theirs[@]}"; do
    [ -e "$path" ] || fail "$path went without --user-data"
    grep -qF "  $path" "$work/out" || fail "$path is not named as left: $(cat "$work/out")"
done
grep -qF "@vladmandic/face-api in npm's cache ($home/.npm)" "$work/out" || fail "npm's cache is not named: $(cat "$work/out")"
grep -qF "kestran.password, kestran.face, kestran.phones with account $owner" "$work/out" ||
    fail "the keyring items are not named: $(cat "$work/out")"

# While KESTRAN runs, nothing goes.
cp /bin/sleep "$work/kestran"
setpriv --reuid=$uid --regid=$uid --clear-groups "$work/kestran" 600 &
running=$!
SUDO_USER=$owner "$tree/scripts/uninstall-system-files.sh" --packages --user-data >"$work/out" 2>&1 &&
    fail "the removal went on while KESTRAN runs"
grep -qF "KESTRAN is running: quit it" "$work/out" || fail "no word of KESTRAN running: $(cat "$work/out")"
[ -e "$home/.config/kestran" ] && grep -qx "package $dep" $record || fail "something went while KESTRAN runs"
kill $running
wait $running 2>/dev/null

# With both flags, while a package of someone else's needs one the set-up brought: that package
# set stays, all else goes.
echo their-app >>"$FAKE_DPKG"
SUDO_USER=$owner "$tree/scripts/uninstall-system-files.sh" --packages --user-data >"$work/out" 2>&1 &&
    fail "the removal said it succeeded while it kept the packages"
grep -q "would remove these too.*their-app" "$work/out" || fail "their-app is not named: $(cat "$work/out")"
grep -qx "$dep" "$FAKE_DPKG" || fail "the set-up's packages went along with their-app's need"
for path in "${theirs[@]}"; do
    [ ! -e "$path" ] || fail "$path stayed with --user-data"
done
[ -e "$home/Desktop/theirs.desktop" ] || fail "another desktop entry went"
[ "$(cat "$home/.npm/index")" = "make-fetch-happen:request-cache:https://registry.npmjs.org/left-pad" ] ||
    fail "npm's cache is not what it was without the face model: $(cat "$home/.npm/index")"
for service in kestran.password kestran.face kestran.phones; do
    grep -qx "secret-tool $owner clear service $service account $owner" "$FAKE_LOG" ||
        fail "the keyring item $service was not cleared as $owner: $(cat "$FAKE_LOG")"
done

# Once nothing of anyone else's needs them, the packages and the locale go, and the record.
sed -i '/^their-app$/d' "$FAKE_DPKG"
SUDO_USER=$owner "$tree/scripts/uninstall-system-files.sh" --packages --user-data >"$work/out" 2>&1 ||
    fail "the removal failed: $(cat "$work/out")"
[ "$(cat "$FAKE_DPKG")" = "$(printf '%s\n' base-files "${wanted[0]}" "${wanted[1]}" | sort)" ] ||
    fail "the packages are not those of before the set-up: $(cat "$FAKE_DPKG")"
[ ! -s "$FAKE_LOCALES" ] || fail "the locale stayed"
[ ! -e /var/lib/kestran ] || fail "the record stayed: $(cat $record)"
[ "$(find /etc -xdev | sort)" = "$etc_before" ] ||
    fail "/etc is not as before: $(diff <(echo "$etc_before") <(find /etc -xdev | sort) | grep '^[<>]')"
[ -e "$HOME/.config/kestran/defaults.json" ] || fail "root's own settings went"

exit $failed
