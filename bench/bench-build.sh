# Sourced by the benchmark scripts: `bench_build TARGET…` builds the targets without sanitizers,
# in Release unless the script set bench_type first, in $build ($KESTRAN_BENCH_BUILD, else
# build-bench, or build-bench-<type> for another type); `bench_nets` generates the benchmark
# network (MobileNet-style, 112 x 112) into $nets the first time. Builds with 6 jobs at most
# ($KESTRAN_BENCH_JOBS).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench_type="${bench_type:-Release}"
if [ "$bench_type" = Release ]; then
  build="${KESTRAN_BENCH_BUILD:-$root/build-bench}"
else
  build="${KESTRAN_BENCH_BUILD:-$root/build-bench-${bench_type,,}}"
fi
nets="$build/bench-nets"

bench_build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$bench_type" -DKESTRAN_BENCH=ON \
    -DKESTRAN_TESTS=OFF -DKESTRAN_SANITIZE=OFF >/dev/null
  ninja -C "$build" -j "${KESTRAN_BENCH_JOBS:-6}" "$@" >/dev/null
}

bench_nets() {
  if [ ! -f "$nets/mobilenet/sface.bin" ]; then
    /usr/bin/python3 "$root/tools/sface/make_net.py" mobilenet "$nets"
  fi
}
