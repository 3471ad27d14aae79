#!/usr/bin/env bash
# bench/run-face-bench.sh runs the analysis on one core, the first of those its caller allows:
# run with `taskset -c N`, it must stay on N. The build and the bench program are stand-ins that
# build nothing and say where they run.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

mkdir -p "$work/bin" "$work/build/bench" "$work/build/bench-nets/mobilenet"
for tool in cmake ninja; do
    printf '#!/bin/sh\nexit 0\n' >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done
: >"$work/build/bench-nets/mobilenet/sface.bin"
printf '#!/bin/sh\nsed -n "s/^Cpus_allowed_list:[[:space:]]*//p" /proc/self/status\n' \
    >"$work/build/bench/face_analysis_bench"
chmod +x "$work/build/bench/face_analysis_bench"

# Cores of this test's own set other than the first: a bench pinned to core 0 (or to the first
# core of the machine) would not stay on them.
mapfile -t mine < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
if [ ${#mine[@]} -lt 2 ]; then
    echo "only one core to run on: nothing to tell apart"
    exit 0
fi
last=${mine[-1]}
cases=("$last:$last")
[ ${#mine[@]} -ge 3 ] && cases+=("${mine[1]},$last:${mine[1]}" "${mine[1]}-$last:${mine[1]}")
for c in "${cases[@]}"; do
    given=${c%%:*} want=${c##*:}
    got=$(PATH="$work/bin:$PATH" KESTRAN_BENCH_BUILD="$work/build" \
        taskset -c "$given" "$root/bench/run-face-bench.sh" 2>&1)
    if [ "$got" != "$want" ]; then
        echo "FAIL: given cores $given, the bench ran on '$got' instead of $want" >&2
        failed=1
    fi
done
exit $failed
