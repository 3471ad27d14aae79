#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"

# No core folder includes the Qt ring or the wiring, the platform nothing above base.
scripts/check-layers.sh

scripts/install-deps.sh

build="$root/build-asan"
jobs=$(nproc)
# Line tables are all a sanitizer report needs; full debug information costs a fifth of the build.
cmake -S "$root" -B "$build" -G Ninja -DKESTRAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
cmake --build "$build" -j "$jobs"

# The tests make the displays and sessions they need; the desktop this runs from is not theirs
# (a Wayland or GNOME session would change what the program under test takes itself to be in).
unset XDG_SESSION_TYPE XDG_CURRENT_DESKTOP WAYLAND_DISPLAY

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# The code that other threads call (main queue, serial queue, log), again under ThreadSanitizer:
# a build of its own tests only.
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DKESTRAN_TSAN=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
cmake --build "$tsan" -j "$jobs" --target tsan_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
    ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --timeout 300

if [ -x scripts/run-fuzzers.sh ]; then
    scripts/run-fuzzers.sh
fi

# The shared camera's subscriber race under ThreadSanitizer, in a small build of its own.
race="$root/build-tsan-race"
cmake -S "$root/tests/face/race" -B "$race" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$race" -j "$jobs"
"$race/camera_race"
