#pragma once

#include "base/vector_unit.h"

#include <cstdint>

namespace kestran::NetKernels {

// The geometry of one two-dimensional convolution over one input plane set.
struct ConvGeometry {
    std::int64_t h, w;   // input
    std::int64_t oh, ow; // output
    std::int64_t kH, kW, sH, sW, padTop, padLeft;
};

// The loops built for each vector unit, the same arithmetic in each: the results agree to the
// bit whichever unit runs them.
struct Kernels {
    // out[ch] = Σ over ky (outer), kx (inner) of x[ch] · w[ch], samples outside the input zero;
    // `out` holds `channels` planes of oh · ow.
    void (*depthwise)(const float* x, const float* weights, std::int64_t channels,
                      const ConvGeometry& g, float* out);
    // v → t + s · v for `n` values.
    void (*scaleShift)(float* v, std::int64_t n, float s, float t);
    // v → slope · v for the values below 0.
    void (*prelu)(float* v, std::int64_t n, float slope);
    // v → v + b.
    void (*addScalar)(float* v, std::int64_t n, float b);
    // v → max(v, 0); a value that is not a number stays.
    void (*relu)(float* v, std::int64_t n);
    // out → a + b, value by value; `out` may be `a` or `b`.
    void (*add)(const float* a, const float* b, float* out, std::int64_t n);
};

// The kernels of `unit`, which must be one this processor runs.
const Kernels& kernelsFor(VectorUnit unit);

// Rows [firstRow, lastRow) of the column matrix of the input planes: row (ci · kH + ky) · kW + kx,
// column oy · ow + ox, zeros outside the input.
void im2col(const float* x, const ConvGeometry& g, std::int64_t firstRow, std::int64_t lastRow,
            float* columns);

// The largest, or the mean, of each window of `channels` planes; positions outside the input are
// left out (of the mean's divisor too, unless `countPadding`). Every window holds an input value.
void maxPool(const float* x, std::int64_t channels, const ConvGeometry& g, float* out);
void averagePool(const float* x, std::int64_t channels, const ConvGeometry& g, bool countPadding,
                 float* out);

} // namespace kestran::NetKernels
