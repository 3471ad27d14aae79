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
source "$(dirname "$0")/bench-build.sh"
photo=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
bench_build face_analysis_bench
bench_nets
# One core: the first of those the caller gave this script (taskset -c 3-5 …), not core 0.
cores=$(taskset -pc $$ | sed 's/.*: //')
OPENBLAS_NUM_THREADS=1 taskset -c "${cores%%[,-]*}" "$build/bench/face_analysis_bench" "$photo" \
  "$nets/mobilenet" "$root/resources/descriptor" "${1:-20}"
