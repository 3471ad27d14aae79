#!/bin/bash
# The CPU time of one frame of the lock-screen animation: the scan and each style's success and
# failure at 1 and 2 pixels per point, drawn as the status panel draws them, on one core (the
# first the caller allows: taskset -c 8 bench/run-hud-bench.sh). Builds as the program is built
# (RelWithDebInfo, in build-bench-relwithdebinfo) without sanitizers. Prints one table (median
# and 95th percentile per frame, share of one core at 60 frames a second); exits non-zero when a
# median is above 3 ms at 1x or 8 ms at 2x.
# Usage: run-hud-bench.sh [frames per animation, default 300]
set -euo pipefail
bench_type=RelWithDebInfo
source "$(dirname "$0")/bench-build.sh"
bench_build hud_frame_bench
cores=$(taskset -pc $$ | sed 's/.*: //')
taskset -c "${cores%%[,-]*}" "$build/bench/hud_frame_bench" "${1:-300}"
