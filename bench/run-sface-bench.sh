#!/bin/bash
# Generates the benchmark network (MobileNet-style, 112 x 112, about 575 million multiply-adds),
# builds the benchmark in Release without sanitizers and runs it: the two engines in turn, on one
# thread and on all, with the table of figures, first on the machine as it is, then with two cores
# kept busy by spinning threads of the bench. The last four lines read
# "ratio_vs_opencv_all_threads: R" and "ratio_vs_opencv_1thread: R" (our median time divided by
# OpenCV's), then "ratio_vs_opencv_all_threads_busy: R" and "ratio_vs_opencv_first_run_busy: R"
# (the busy run's median and first run, all threads).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTRAN_BENCH_BUILD:-$root/build-bench}"
nets="$build/bench-nets"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON \
  -DKESTRAN_TESTS=OFF -DKESTRAN_SANITIZE=OFF >/dev/null
ninja -C "$build" sface_bench >/dev/null
if [ ! -f "$nets/mobilenet/sface.bin" ]; then
  /usr/bin/python3 "$root/tools/sface/make_net.py" mobilenet "$nets"
fi
"$build/bench/sface_bench" "$nets/mobilenet" "$nets/mobilenet.onnx" "${1:-30}"
