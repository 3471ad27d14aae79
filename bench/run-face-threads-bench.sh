#!/bin/bash
# The whole analysis of one 640 x 480 frame (detection, landmarks, the face descriptor and the
# embedding, as the face scan runs it) with both networks on 1, 2 and all threads, on the first 2
# and then the first 4 of the cores the caller gives this script (taskset -c 2-5 …), each on the
# machine as it is and with two of those cores kept busy. Builds in Release without sanitizers;
# needs the descriptor that scripts/install-deps.sh installs. Each run ends with
# "chosen_threads: N", the count the engine's preload measured as the faster on those cores.
set -euo pipefail
source "$(dirname "$0")/bench-build.sh"
photo=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
bench_build face_analysis_bench
bench_nets
mapfile -t cores < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
for count in 2 4; do
  if [ "${#cores[@]}" -lt "$count" ]; then
    echo "fewer than $count cores given: no run on $count"
    continue
  fi
  set=$(IFS=,; echo "${cores[*]:0:$count}")
  echo "## on cores $set"
  OPENBLAS_NUM_THREADS=1 taskset -c "$set" "$build/bench/face_analysis_bench" "$photo" \
    "$nets/mobilenet" "$root/resources/descriptor" "${1:-20}" threads
done
