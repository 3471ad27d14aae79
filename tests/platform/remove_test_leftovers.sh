#!/usr/bin/env bash
# The first step of a test run: removes from this machine what the tests that need root left when a
# run was cut off (Ctrl-C, a timeout, SIGKILL). These tests now make their accounts and set-id
# copies only in a mount namespace of their own (tests/support/private_system.sh), so nothing of
# theirs outlives them; what this finds comes from runs of an older checkout, which made them here:
# - the accounts kestran-xss-<pid> and kestran-tie-<pid>, with their homes in /home, and any account
#   named with the test users' prefix;
# - a set-gid copy of slock at /usr/local/bin/slock;
# - a set-gid program in /tmp/kestran-impostor-<pid>/, and the set-id files of a locker test in the
#   tests' temporary folders /tmp/kestran-test-*/.
# What belongs to a run still going (its test process lives) is left to it.
set -euo pipefail

prefix=kestran-test-
old_name='^kestran-(xss|tie)-([0-9]+)$'
found=0
failed=0

say() {
    echo "$*"
    found=1
}

# Whether the test process of that id still runs.
test_lives() { # pid
    local comm=""
    read -r comm <"/proc/$1/comm" 2>/dev/null || true
    [ "$comm" = platform_tests ]
}

# Whether a test process of an older checkout runs beside this one: it sees this machine's /etc and
# /usr/local/bin, not a private copy of its own.
older_run_going() {
    local ours proc comm
    ours=$(readlink /proc/self/ns/mnt)
    for proc in /proc/[0-9]*; do
        comm=""
        read -r comm <"$proc/comm" 2>/dev/null || continue
        [ "$comm" = platform_tests ] || continue
        [ "$(readlink "$proc/ns/mnt" 2>/dev/null)" = "$ours" ] && return 0
    done
    return 1
}

# A name the tests gave an account, whose run is over.
left_behind() { # name
    if [[ $1 =~ $old_name ]]; then
        ! test_lives "${BASH_REMATCH[2]}"
    else
        [[ $1 == "$prefix"* ]]
    fi
}

# Runs the removal where this script may; what it says is shown only when it fails (userdel warns
# of the mail spool the tests never made).
as_root() {
    local error
    [ "$(id -u)" -eq 0 ] || return 0
    if ! error=$("$@" 2>&1); then
        echo "  not removed: $error"
        failed=1
    fi
}

while IFS=: read -r name _ _ _ _ home _; do
    left_behind "$name" || continue
    say "An account that a test run cut off left: $name"
    # Its home goes with it only where the tests put it.
    if [ "$home" = "/home/$name" ]; then
        as_root userdel --force --remove "$name"
    else
        as_root userdel --force "$name"
    fi
done < <(cat /etc/passwd)

while IFS=: read -r name _; do
    left_behind "$name" || continue
    say "A group that a test run cut off left: $name"
    as_root groupdel "$name"
done < <(cat /etc/group)

# Homes whose account went while a home stayed: owned by no account.
for home in /home/kestran-*; do
    [ -d "$home" ] && [ ! -L "$home" ] && left_behind "${home#/home/}" || continue
    getent passwd "$(stat -c %u "$home")" >/dev/null && continue
    say "A home that a test run cut off left: $home"
    as_root rm -rf --one-file-system -- "$home"
done

for folder in /tmp/kestran-impostor-*; do
    [ -d "$folder" ] && [ ! -L "$folder" ] && [ "$(stat -c %u "$folder")" = 0 ] || continue
    test_lives "${folder#/tmp/kestran-impostor-}" && continue
    say "A set-gid program that a test run cut off left: $folder"
    as_root rm -rf --one-file-system -- "$folder"
done

if ! older_run_going; then
    slock=/usr/local/bin/slock
    # The test's copy, not a slock of this machine's own.
    if [ -f "$slock" ] && [ ! -L "$slock" ] && [ -g "$slock" ] && cmp -s "$slock" /usr/bin/slock &&
        ! dpkg-query -S "$slock" >/dev/null 2>&1; then
        say "A set-gid copy of slock that a test run cut off left: $slock"
        as_root rm -f -- "$slock"
    fi
    while IFS= read -r -d '' file; do
        say "A set-id file that a test run cut off left: $file"
        as_root rm -f -- "$file"
    done < <(find /tmp -mindepth 2 -maxdepth 2 -path '/tmp/kestran-test-*/*' -type f -user root \
        -perm /6000 -print0 2>/dev/null)
fi

if [ $found -eq 1 ] && [ "$(id -u)" -ne 0 ]; then
    echo "Run the tests as root once, or this script as root, to remove them."
fi
exit $failed
