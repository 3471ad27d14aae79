#!/bin/bash
# Face analysis of one 640 x 480 frame on one core (the first the caller allows), each stage timed,
# with an embedding network of SFace's shape made by the generator and the face descriptor that
# scripts/install-deps.sh installs; then the CPU seconds per second of a running scan with a
# camera stand-in at 30 frames a second in MJPEG, decoding every buffer (before) and only those
# handed out (now). Builds in Release without sanitizers. Ends with "preload_ms: P",
# "first_frame_ms: F" (the first frame a fresh engine analyses after the preload that the
# application runs at start), "detection_ms: X" and "whole_analysis_ms: Y" (medians); exits
# non-zero when the whole analysis takes 1/12 s or more, or the first frame more than twice the
# median.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTRAN_BENCH_BUILD:-$root/build-bench}"
nets="$build/bench-nets"
photo=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON \
  -DKESTRAN_TESTS=OFF -DKESTRAN_SANITIZE=OFF >/dev/null
ninja -C "$build" face_analysis_bench >/dev/null
if [ ! -f "$nets/mobilenet/sface.bin" ]; then
  /usr/bin/python3 "$root/tools/sface/make_net.py" mobilenet "$nets"
fi
# One core: the first of those the caller gave this script (taskset -c 3-5 …), not core 0.
cores=$(taskset -pc $$ | sed 's/.*: //')
OPENBLAS_NUM_THREADS=1 taskset -c "${cores%%[,-]*}" "$build/bench/face_analysis_bench" "$photo" \
  "$nets/mobilenet" "$root/resources/descriptor" "${1:-20}"
