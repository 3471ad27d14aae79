#!/bin/bash
# How well the face descriptor tells people apart: enrollments and scans of real photos that
# Debian packages ship, through the real Enrollment and FaceScan, with the FAR/FRR table from one
# run. Ends with the lines far_default, frr_default and far_softer (fractions of scans). Builds in
# Release without sanitizers; needs the descriptor that scripts/install-deps.sh installs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTRAN_BENCH_BUILD:-$root/build-bench-match}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON \
  -DKESTRAN_TESTS=ON -DKESTRAN_SANITIZE=OFF >/dev/null
ninja -C "$build" face_match_bench >/dev/null
QT_QPA_PLATFORM=offscreen OPENBLAS_NUM_THREADS=1 \
  "$build/bench/face_match_bench" "$root/resources/descriptor" "${1:-4}"
