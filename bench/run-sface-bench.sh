#!/bin/bash
# Generates the benchmark network (MobileNet-style, 112 x 112, about 575 million multiply-adds),
# builds the benchmark in Release without sanitizers and runs it: our runtime, OpenCV's DNN and
# ONNX Runtime in turn, on one thread and on all, with the table of figures, first on the machine
# as it is, then with two cores kept busy by spinning threads of the bench. ONNX Runtime is the
# CPU library of the npm package onnxruntime-node at the version and checksum pinned below,
# fetched with `npm pack` (no install script runs) into the build folder for the bench alone;
# when it cannot be had the bench says so and compares with OpenCV alone.
# KESTRAN_BENCH_UNIT=avx2 has ours run AVX2 on a processor with AVX-512.
# The last lines read "vector_unit: U", "threads: …", "fma_peak_share_1thread: S", then
# "ratio_vs_ort_1thread", "_all_threads", "_first_run", "_all_threads_busy", "_first_run_busy"
# and the same five of "ratio_vs_opencv": our median (or first run) time divided by theirs.
set -euo pipefail
source "$(dirname "$0")/bench-build.sh"
ort_version=1.30.0
ort_integrity=sha512-twhs1C2C/BFkz1yc5OY0KIU2GUq6DURO7hD4bx5Q2Qy3nAMJwRXW8xU3NVczE29VA9lolLOYepoD8fjTGOfIqw==
bench_build sface_bench
bench_nets

# ONNX Runtime's library, or why there is none.
fetch_ort() {
  local dir="$build/onnxruntime-$ort_version"
  local library="$dir/package/bin/napi-v6/linux/x64/libonnxruntime.so.1"
  if [ -f "$library" ]; then
    echo "$library"
    return
  fi
  command -v npm >/dev/null || { echo "no npm" >&2; return 1; }
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && npm pack --ignore-scripts --silent "onnxruntime-node@$ort_version" >/dev/null) ||
    { echo "npm pack onnxruntime-node@$ort_version failed" >&2; return 1; }
  local tarball="$dir/onnxruntime-node-$ort_version.tgz"
  local got="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$got" != "$ort_integrity" ]; then
    echo "onnxruntime-node-$ort_version.tgz does not match its pinned checksum" >&2
    rm -rf "$dir"
    return 1
  fi
  tar -xzf "$tarball" -C "$dir" package/bin/napi-v6/linux/x64/libonnxruntime.so.1 ||
    { echo "no Linux x64 library in onnxruntime-node-$ort_version" >&2; return 1; }
  rm -f "$tarball"
  echo "$library"
}
if [ "$(uname -m)" = x86_64 ] && ort_library="$(fetch_ort)"; then
  :
else
  echo "ONNX Runtime: could not be fetched, the bench goes on without it"
  ort_library=
fi
"$build/bench/sface_bench" "$nets/mobilenet" "$nets/mobilenet.onnx" "${1:-30}" "$ort_library" \
  "${KESTRAN_BENCH_UNIT:-}"
