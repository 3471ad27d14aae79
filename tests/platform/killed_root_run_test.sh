#!/usr/bin/env bash
# A test that needs root, killed with SIGKILL while its account and its set-gid copy of slock
# exist, leaves neither on the machine. What runs of an older checkout left when they were cut
# off (their accounts and homes, the set-gid slock on the PATH, set-id files in /tmp) goes at a
# run's first step, all but what a run still going uses; the tie test then runs.
#
#   killed_root_run_test.sh PLATFORM_TESTS
set -uo pipefail
if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: skipped"
    exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
launcher=$here/../support/private_system.sh
first_step=$here/remove_test_leftovers.sh
slock_test=LockerTieTest.ASetGidSlockOpens
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Ran and passed, not skipped.
passed() { # output
    grep -qF "[       OK ] $slock_test" "$1" && ! grep -qF "[  SKIPPED ]" "$1"
}

# The old checkouts' leftovers, planted in a mount namespace of this test's own (private /etc,
# /usr/local/bin and /tmp, and /home made private here), then the first step, twice: while a run
# of an older checkout is going, and after it ended. Then the tie test, in a namespace of its own.
if [ "${1-}" = --planted ]; then
    tests=$2
    if [ "${KESTRAN_PRIVATE_SYSTEM-}" != 1 ]; then
        echo "FAIL: no private mount namespace to plant in" >&2
        exit 1
    fi
    # /home: the machine's homes as they are, and beside them the ones planted here.
    mkdir /tmp/machine-home
    mount --rbind /home /tmp/machine-home
    mount -t tmpfs -o mode=0755 kestran-home /home
    for entry in /tmp/machine-home/*; do
        [ -d "$entry" ] && [ ! -L "$entry" ] || continue
        mkdir "/home/${entry##*/}"
        mount --rbind "$entry" "/home/${entry##*/}"
    done

    dead=4194304 # above the largest process id Linux gives
    going=$(mktemp -d)
    cp /bin/sleep "$going/platform_tests"
    "$going/platform_tests" 600 &
    older_run=$!
    for name in kestran-tie-$dead kestran-xss-$dead kestran-xss-$older_run kestran-test-tie; do
        useradd --create-home --no-log-init --shell /bin/sh "$name" || fail "useradd $name"
    done
    mkdir /home/kestran-tie-$((dead + 1))
    chown 4000000:4000000 /home/kestran-tie-$((dead + 1))
    cp /usr/bin/slock /usr/local/bin/slock && chgrp shadow /usr/local/bin/slock &&
        chmod 02755 /usr/local/bin/slock || fail "no slock copy planted"
    mkdir -m 0755 /tmp/kestran-impostor-$dead
    cp /bin/true /tmp/kestran-impostor-$dead/xtrlock && chgrp games /tmp/kestran-impostor-$dead/xtrlock &&
        chmod 02755 /tmp/kestran-impostor-$dead/xtrlock || fail "no impostor planted"
    mkdir -m 0700 /tmp/kestran-test-AbC123
    install -m 04755 /dev/null /tmp/kestran-test-AbC123/xscreensaver-auth

    account() { grep -q "^$1:" /etc/passwd; }
    "$first_step" >/tmp/first.out 2>&1 || fail "the first step failed: $(cat /tmp/first.out)"
    for name in kestran-tie-$dead kestran-xss-$dead kestran-test-tie; do
        ! account "$name" || fail "the account $name stayed"
        ! grep -q "^$name:" /etc/group || fail "the group $name stayed"
        [ ! -e "/home/$name" ] || fail "the home of $name stayed"
    done
    [ ! -e /home/kestran-tie-$((dead + 1)) ] || fail "the home without an account stayed"
    [ ! -e /tmp/kestran-impostor-$dead ] || fail "the impostor stayed"
    account kestran-xss-$older_run || fail "the account of a run still going went"
    [ -e /usr/local/bin/slock ] || fail "the slock copy went while a run that may use it was going"
    [ -e /tmp/kestran-test-AbC123/xscreensaver-auth ] || fail "a set-id file went while a run that may use it was going"

    kill "$older_run"
    wait "$older_run" 2>/dev/null
    "$first_step" >/tmp/first.out 2>&1 || fail "the first step failed: $(cat /tmp/first.out)"
    ! account kestran-xss-$older_run || fail "the account of a run that ended stayed"
    [ ! -e /usr/local/bin/slock ] || fail "the set-gid slock copy stayed"
    [ ! -e /tmp/kestran-test-AbC123/xscreensaver-auth ] || fail "the set-id file in /tmp stayed"
    if ! grep -q "slock" /tmp/first.out; then
        fail "the first step does not say what it removed: $(cat /tmp/first.out)"
    fi

    "$launcher" "$tests" --gtest_filter="$slock_test" >/tmp/tie.out 2>&1
    passed /tmp/tie.out || fail "after the first step the tie test did not run and pass: $(cat /tmp/tie.out)"
    exit $failed
fi

tests=${1:?usage: $0 PLATFORM_TESTS}
if ! "$launcher" sh -c '[ "${KESTRAN_PRIVATE_SYSTEM-}" = 1 ]'; then
    echo "no private mount namespace here, so the tests that need root skip: skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen OPENBLAS_NUM_THREADS=1 XDG_STATE_HOME="$work/state" \
    XDG_CONFIG_HOME="$work/config" KESTRAN_RESOURCES="$here/../../resources"

# What the machine shows of the tests' accounts, and of set-id files made since `stamp`.
leftovers() {
    getent passwd | cut -d: -f1 | grep -E '^kestran-(test-|xss-[0-9]+$|tie-[0-9]+$)'
    find /etc /usr/local /home /var/tmp -xdev -newer "$work/stamp" -perm /6000 -type f 2>/dev/null
}

touch "$work/stamp"
"$launcher" "$tests" --gtest_filter="$slock_test" >"$work/killed.out" 2>&1 &
pid=$!
# In the test's own view, its account and its set-gid copy are both there.
in_the_middle() {
    [ -g "/proc/$pid/root/usr/local/bin/slock" ] &&
        grep -q '^kestran-test-tie:' "/proc/$pid/root/etc/passwd" 2>/dev/null
}
# The processes of the killed test's namespace that outlived it (what its lockers started).
in_its_namespace() {
    local proc
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/ns/mnt" 2>/dev/null)" = "$namespace" ] && echo "${proc#/proc/}"
    done
}
for ((i = 0; i < 1200; i++)); do
    in_the_middle || ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.1
done
if in_the_middle; then
    namespace=$(readlink "/proc/$pid/ns/mnt")
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    left=$(leftovers)
    [ -z "$left" ] || fail "the killed test left on the machine: $left"
    # Ended by process id, for ten seconds at most.
    for ((i = 0; i < 100; i++)); do
        outlived=$(in_its_namespace)
        [ -n "$outlived" ] || break
        kill -KILL $outlived 2>/dev/null
        sleep 0.1
    done
    [ -z "$(in_its_namespace)" ] || fail "processes of the killed test stay: $(in_its_namespace)"
else
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    fail "the test never had its account and its set-gid copy: $(cat "$work/killed.out")"
fi

# Another run after the kill: the account is made again, and the test runs.
"$launcher" "$tests" --gtest_filter="$slock_test" >"$work/again.out" 2>&1
passed "$work/again.out" || fail "after the kill the tie test did not run and pass: $(cat "$work/again.out")"
left=$(leftovers)
[ -z "$left" ] || fail "the tests left on the machine: $left"

"$launcher" "$0" --planted "$tests" || failed=1
exit $failed
