#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a bounded time; exits
# non-zero when a target finds a crash or a sanitizer report. Without clang it only says so.
#   KESTRAN_FUZZ_SECONDS  seconds per target (default 15)
#   KESTRAN_FUZZ_BUILD    build folder (default build-fuzz in the source tree)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${KESTRAN_FUZZ_SECONDS:-15}"
build="${KESTRAN_FUZZ_BUILD:-$root/build-fuzz}"

cxx=""
for candidate in clang++-14 clang++; do
    if command -v "$candidate" >/dev/null 2>&1; then
        cxx="$candidate"
        break
    fi
done
if [[ -z "$cxx" ]]; then
    echo "fuzz: skipped (clang++ is not installed)"
    exit 0
fi

# clang without its fuzzer runtime (libclang-rt) cannot link a target at all.
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >/dev/null 2>&1; then
    echo "fuzz: skipped ($cxx has no libFuzzer runtime)"
    exit 0
fi

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
if ! { cmake -S "$root/fuzz" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" &&
    cmake --build "$build" --parallel "$(nproc)"; } >"$probe/build.log" 2>&1; then
    echo "fuzz: build FAILED"
    tail -n 40 "$probe/build.log"
    exit 1
fi

# One target per core at a time; each reports when all have run, in name order.
run_target() {
    local target=$1 work="$probe/$1"
    # New inputs go to a scratch folder; the committed seeds are only read.
    mkdir -p "$work"
    local seeds=() dict=()
    [[ -d "$root/fuzz/corpus/$target" ]] && seeds=("$root/fuzz/corpus/$target")
    [[ -f "$root/fuzz/$target.dict" ]] && dict=(-dict="$root/fuzz/$target.dict")
    if "$build/${target}_fuzzer" -max_total_time="$seconds" "${dict[@]}" \
        -artifact_prefix="$build/$target-" -print_final_stats=0 -close_fd_mask=1 -rss_limit_mb=4096 \
        "$work" "${seeds[@]}" >"$probe/$target.log" 2>&1; then
        touch "$probe/$target.passed"
    fi
}

targets=()
for source in "$root"/fuzz/*_fuzzer.cpp; do
    targets+=("$(basename "$source" _fuzzer.cpp)")
done
echo "fuzz: ${#targets[@]} targets for ${seconds}s each, $(nproc) at a time"
for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= $(nproc))); do
        wait -n || true
    done
    run_target "$target" &
done
wait

status=0
for target in "${targets[@]}"; do
    if [[ -e "$probe/$target.passed" ]]; then
        echo "fuzz: $target $(grep -E '^Done' "$probe/$target.log" | tail -n 1 || true)"
    else
        echo "fuzz: $target FAILED (reproducer under $build/$target-*)"
        tail -n 60 "$probe/$target.log"
        status=1
    fi
done
exit "$status"
