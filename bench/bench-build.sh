# Sourced by the benchmark scripts: `bench_build TARGET…` builds the targets in Release without
# sanitizers in $build ($KESTRAN_BENCH_BUILD, else build-bench); `bench_nets` generates the
# benchmark network (MobileNet-style, 112 x 112) into $nets the first time.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRAN_BENCH_BUILD:-$root/build-bench}"
nets="$build/bench-nets"

bench_build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON \
    -DKESTRAN_TESTS=OFF -DKESTRAN_SANITIZE=OFF >/dev/null
  ninja -C "$build" "$@" >/dev/null
}

bench_nets() {
  if [ ! -f "$nets/mobilenet/sface.bin" ]; then
    /usr/bin/python3 "$root/tools/sface/make_net.py" mobilenet "$nets"
  fi
}
