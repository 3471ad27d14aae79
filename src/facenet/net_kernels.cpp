#include "facenet/net_kernels.h"

#include <algorithm>
#include <vector>

// The hot loops are written once and inlined into one entry point per vector unit (AVX-512, AVX2
// with FMA, the baseline); the runtime picks the table of its unit.
#define KESTRAN_INLINE [[gnu::always_inline]] inline

namespace kestran::NetKernels {
namespace {

// The output columns [first, last) whose input column ox · sW − padLeft + kx lies inside 0 … w − 1.
void columnRange(const ConvGeometry& g, std::int64_t kx, std::int64_t& first, std::int64_t& last)
{
    const std::int64_t lo = g.padLeft - kx; // ox · sW ≥ lo
    first = lo <= 0 ? 0 : (lo + g.sW - 1) / g.sW;
    const std::int64_t hi = g.w - 1 + g.padLeft - kx; // ox · sW ≤ hi
    last = hi < 0 ? 0 : std::min(g.ow, hi / g.sW + 1);
    first = std::min(first, last);
}

KESTRAN_INLINE void accumulateRow(float* __restrict acc, const float* __restrict row,
                                  std::int64_t shift, std::int64_t first, std::int64_t last,
                                  std::int64_t stride, float weight)
{
    if (stride == 1) {
        for (std::int64_t ox = first; ox < last; ++ox)
            acc[ox] += row[ox + shift] * weight;
    } else {
        for (std::int64_t ox = first; ox < last; ++ox)
            acc[ox] += row[ox * stride + shift] * weight;
    }
}

// The few border columns: too short for a vector loop to pay for its dispatch.
KESTRAN_INLINE void accumulateFew(float* acc, const float* row, std::int64_t shift,
                                  std::int64_t first, std::int64_t last, std::int64_t stride,
                                  float weight)
{
    for (std::int64_t ox = first; ox < last; ++ox)
        acc[ox] += row[ox * stride + shift] * weight;
}

// A 3 × 3 output row whose three input rows all lie inside the input, for the columns whose taps
// all lie inside too: the nine products summed in register, in the same order as tap by tap.
template <int Stride>
KESTRAN_INLINE void interiorRow3x3(float* __restrict out, const float* __restrict r0,
                                   const float* __restrict r1, const float* __restrict r2,
                                   std::int64_t shift, std::int64_t first, std::int64_t last,
                                   const float* __restrict k)
{
    const float k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6],
                k7 = k[7], k8 = k[8];
    for (std::int64_t ox = first; ox < last; ++ox) {
        const std::int64_t ix = ox * Stride + shift;
        float sum = 0.0f;
        sum += r0[ix] * k0;
        sum += r0[ix + 1] * k1;
        sum += r0[ix + 2] * k2;
        sum += r1[ix] * k3;
        sum += r1[ix + 1] * k4;
        sum += r1[ix + 2] * k5;
        sum += r2[ix] * k6;
        sum += r2[ix + 1] * k7;
        sum += r2[ix + 2] * k8;
        out[ox] = sum;
    }
}

KESTRAN_INLINE void depthwiseBody(const float* x, const float* weights, std::int64_t channels,
                                  const ConvGeometry& g, float* out)
{
    std::vector<std::int64_t> first(g.kW), last(g.kW);
    for (std::int64_t kx = 0; kx < g.kW; ++kx)
        columnRange(g, kx, first[kx], last[kx]);
    // Columns whose every tap is inside the input.
    const std::int64_t innerFirst = *std::max_element(first.begin(), first.end());
    const std::int64_t innerLast =
        std::max(innerFirst, *std::min_element(last.begin(), last.end()));
    const bool fast3x3 = g.kH == 3 && g.kW == 3 && (g.sW == 1 || g.sW == 2);
    for (std::int64_t ch = 0; ch < channels; ++ch) {
        const float* plane = x + ch * g.h * g.w;
        const float* k = weights + ch * g.kH * g.kW;
        float* o = out + ch * g.oh * g.ow;
        for (std::int64_t oy = 0; oy < g.oh; ++oy) {
            float* acc = o + oy * g.ow;
            std::fill(acc, acc + g.ow, 0.0f);
            const std::int64_t iy0 = oy * g.sH - g.padTop;
            if (fast3x3 && iy0 >= 0 && iy0 + 2 < g.h) {
                const float* r0 = plane + iy0 * g.w;
                if (g.sW == 1)
                    interiorRow3x3<1>(acc, r0, r0 + g.w, r0 + 2 * g.w, -g.padLeft, innerFirst,
                                      innerLast, k);
                else
                    interiorRow3x3<2>(acc, r0, r0 + g.w, r0 + 2 * g.w, -g.padLeft, innerFirst,
                                      innerLast, k);
                // The border columns tap by tap.
                for (std::int64_t ky = 0; ky < 3; ++ky)
                    for (std::int64_t kx = 0; kx < 3; ++kx) {
                        const float* in = r0 + ky * g.w;
                        const float wk = k[ky * 3 + kx];
                        accumulateFew(acc, in, kx - g.padLeft, first[kx],
                                      std::min(last[kx], innerFirst), g.sW, wk);
                        accumulateFew(acc, in, kx - g.padLeft, std::max(first[kx], innerLast),
                                      last[kx], g.sW, wk);
                    }
                continue;
            }
            for (std::int64_t ky = 0; ky < g.kH; ++ky) {
                const std::int64_t iy = oy * g.sH - g.padTop + ky;
                if (iy < 0 || iy >= g.h)
                    continue;
                const float* row = plane + iy * g.w;
                for (std::int64_t kx = 0; kx < g.kW; ++kx)
                    accumulateRow(acc, row, kx - g.padLeft, first[kx], last[kx], g.sW,
                                  k[ky * g.kW + kx]);
            }
        }
    }
}

KESTRAN_INLINE void scaleShiftBody(float* v, std::int64_t n, float s, float t)
{
    for (std::int64_t i = 0; i < n; ++i)
        v[i] = t + s * v[i];
}

KESTRAN_INLINE void preluBody(float* v, std::int64_t n, float slope)
{
    for (std::int64_t i = 0; i < n; ++i)
        v[i] = v[i] < 0.0f ? slope * v[i] : v[i];
}

KESTRAN_INLINE void addScalarBody(float* v, std::int64_t n, float b)
{
    for (std::int64_t i = 0; i < n; ++i)
        v[i] += b;
}

KESTRAN_INLINE void reluBody(float* v, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        v[i] = v[i] < 0.0f ? 0.0f : v[i];
}

KESTRAN_INLINE void addBody(const float* a, const float* b, float* out, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}

// The taps of window row oy: input rows [y0, y1), and of window column ox: [x0, x1).
KESTRAN_INLINE void windowRange(std::int64_t o, std::int64_t stride, std::int64_t pad,
                                std::int64_t k, std::int64_t side, std::int64_t& first,
                                std::int64_t& last)
{
    const std::int64_t start = o * stride - pad;
    first = std::max<std::int64_t>(start, 0);
    last = std::min(start + k, side);
}

template <bool Max>
KESTRAN_INLINE void poolBody(const float* x, std::int64_t channels, const ConvGeometry& g,
                             bool countPadding, float* out)
{
    for (std::int64_t ch = 0; ch < channels; ++ch) {
        const float* plane = x + ch * g.h * g.w;
        float* o = out + ch * g.oh * g.ow;
        for (std::int64_t oy = 0; oy < g.oh; ++oy) {
            std::int64_t y0, y1;
            windowRange(oy, g.sH, g.padTop, g.kH, g.h, y0, y1);
            for (std::int64_t ox = 0; ox < g.ow; ++ox) {
                std::int64_t x0, x1;
                windowRange(ox, g.sW, g.padLeft, g.kW, g.w, x0, x1);
                float acc = Max ? plane[y0 * g.w + x0] : 0.0f;
                for (std::int64_t y = y0; y < y1; ++y)
                    for (std::int64_t xx = x0; xx < x1; ++xx) {
                        const float v = plane[y * g.w + xx];
                        if (Max)
                            acc = v > acc ? v : acc;
                        else
                            acc += v;
                    }
                if (!Max)
                    acc /= static_cast<float>(countPadding ? g.kH * g.kW : (y1 - y0) * (x1 - x0));
                o[oy * g.ow + ox] = acc;
            }
        }
    }
}

#define KESTRAN_KERNEL_TABLE(name, target)                                                         \
    target void name##Depthwise(const float* x, const float* w, std::int64_t c,                    \
                                const ConvGeometry& g, float* out)                                 \
    {                                                                                              \
        depthwiseBody(x, w, c, g, out);                                                            \
    }                                                                                              \
    target void name##ScaleShift(float* v, std::int64_t n, float s, float t)                       \
    {                                                                                              \
        scaleShiftBody(v, n, s, t);                                                                \
    }                                                                                              \
    target void name##Prelu(float* v, std::int64_t n, float slope)                                 \
    {                                                                                              \
        preluBody(v, n, slope);                                                                    \
    }                                                                                              \
    target void name##AddScalar(float* v, std::int64_t n, float b)                                 \
    {                                                                                              \
        addScalarBody(v, n, b);                                                                    \
    }                                                                                              \
    target void name##Relu(float* v, std::int64_t n)                                               \
    {                                                                                              \
        reluBody(v, n);                                                                            \
    }                                                                                              \
    target void name##Add(const float* a, const float* b, float* out, std::int64_t n)              \
    {                                                                                              \
        addBody(a, b, out, n);                                                                     \
    }                                                                                              \
    constexpr Kernels name##Kernels{name##Depthwise, name##ScaleShift, name##Prelu,                \
                                    name##AddScalar, name##Relu,       name##Add};

KESTRAN_KERNEL_TABLE(avx512, __attribute__((target("avx512f,avx2,fma"))))
KESTRAN_KERNEL_TABLE(avx2, __attribute__((target("avx2,fma"))))
KESTRAN_KERNEL_TABLE(baseline, )

} // namespace

const Kernels& kernelsFor(VectorUnit unit)
{
    switch (unit) {
    case VectorUnit::avx512:
        return avx512Kernels;
    case VectorUnit::avx2:
        return avx2Kernels;
    case VectorUnit::baseline:
        break;
    }
    return baselineKernels;
}

void im2col(const float* x, const ConvGeometry& g, std::int64_t firstRow, std::int64_t lastRow,
            float* columns)
{
    const std::int64_t n = g.oh * g.ow;
    for (std::int64_t r = firstRow; r < lastRow; ++r) {
        const std::int64_t kx = r % g.kW, ky = r / g.kW % g.kH, ci = r / (g.kW * g.kH);
        const float* plane = x + ci * g.h * g.w;
        float* dst = columns + r * n;
        std::int64_t first = 0, last = 0;
        columnRange(g, kx, first, last);
        for (std::int64_t oy = 0; oy < g.oh; ++oy) {
            float* d = dst + oy * g.ow;
            const std::int64_t iy = oy * g.sH - g.padTop + ky;
            if (iy < 0 || iy >= g.h) {
                std::fill(d, d + g.ow, 0.0f);
                continue;
            }
            std::fill(d, d + first, 0.0f);
            const float* row = plane + iy * g.w;
            const std::int64_t shift = kx - g.padLeft;
            if (g.sW == 1) {
                std::copy(row + first + shift, row + last + shift, d + first);
            } else {
                for (std::int64_t ox = first; ox < last; ++ox)
                    d[ox] = row[ox * g.sW + shift];
            }
            std::fill(d + last, d + g.ow, 0.0f);
        }
    }
}

void maxPool(const float* x, std::int64_t channels, const ConvGeometry& g, float* out)
{
    poolBody<true>(x, channels, g, false, out);
}

void averagePool(const float* x, std::int64_t channels, const ConvGeometry& g, bool countPadding,
                 float* out)
{
    poolBody<false>(x, channels, g, countPadding, out);
}

} // namespace kestran::NetKernels
