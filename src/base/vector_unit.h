#pragma once

namespace kestran {

// The instruction sets our hot loops are built for, narrowest first. Each is chosen at run time
// by what the processor offers; a test may run every one the processor has.
enum class VectorUnit {
    baseline, // x86-64 with SSE2
    avx2,     // AVX2 with FMA
    avx512,   // AVX-512 F, with AVX2 and FMA
};

// Whether this processor runs code built for `unit`.
bool processorRuns(VectorUnit unit);
// The widest unit this processor runs.
VectorUnit widestVectorUnit();
// "baseline", "avx2", "avx512": for test names and the benchmarks.
const char* nameOf(VectorUnit unit);

} // namespace kestran
