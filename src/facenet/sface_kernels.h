#pragma once

#include <cstdint>

namespace kestran::SFaceKernels {

// The geometry of one two-dimensional convolution over one input plane set.
struct ConvGeometry {
    std::int64_t h, w;   // input
    std::int64_t oh, ow; // output
    std::int64_t kH, kW, sH, sW, padTop, padLeft;
};

// out[ch] = Σ over ky (outer), kx (inner) of x[ch] · w[ch], samples outside the input skipped;
// `out` holds `channels` planes of oh · ow.
void depthwise(const float* x, const float* weights, std::int64_t channels, const ConvGeometry& g,
               float* out);

// Rows [firstRow, lastRow) of the column matrix of the input planes: row (ci · kH + ky) · kW + kx,
// column oy · ow + ox, zeros outside the input.
void im2col(const float* x, const ConvGeometry& g, std::int64_t firstRow, std::int64_t lastRow,
            float* columns);

// v → t + s · v for `n` values.
void scaleShift(float* v, std::int64_t n, float s, float t);
// v → slope · v for the values below 0.
void prelu(float* v, std::int64_t n, float slope);
// v → v + b.
void addScalar(float* v, std::int64_t n, float b);

} // namespace kestran::SFaceKernels
