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

// The plane with a border of zeros around it, each row `width` long: every output then takes all
// its taps from one loop, and a tap outside the input adds a zero, which changes no sum.
struct PaddedPlane {
    std::int64_t width, height;
};

PaddedPlane paddedPlane(const ConvGeometry& g)
{
    // Wide enough for the last output column's taps, and a multiple of the column stride so that
    // with stride 1 the rows can run as one; one row more for the taps of the columns past `ow`.
    std::int64_t width = std::max(g.padLeft + g.w, (g.ow - 1) * g.sW + g.kW);
    width = (width + g.sW - 1) / g.sW * g.sW;
    const std::int64_t height = std::max(g.padTop + g.h, (g.oh - 1) * g.sH + g.kH) + 1;
    return {width, height};
}

// out[i] = Σ over the 3 × 3 taps, in order, of in[i · Stride + tap] · k, for i < n; `w` is the
// padded row length.
template <int Stride>
KESTRAN_INLINE void taps3x3(float* __restrict out, const float* __restrict in, std::int64_t w,
                            std::int64_t n, const float* __restrict k)
{
    const float k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6],
                k7 = k[7], k8 = k[8];
    const float* r0 = in;
    const float* r1 = in + w;
    const float* r2 = in + 2 * w;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t ix = i * Stride;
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
        out[i] = sum;
    }
}

// Any kernel: out[i] = Σ over ky (outer), kx (inner) of in[ky · w + i · stride + kx] · k.
KESTRAN_INLINE void tapsAny(float* __restrict out, const float* __restrict in, std::int64_t w,
                            std::int64_t n, std::int64_t stride, const float* __restrict k,
                            std::int64_t kH, std::int64_t kW)
{
    std::fill(out, out + n, 0.0f);
    for (std::int64_t ky = 0; ky < kH; ++ky)
        for (std::int64_t kx = 0; kx < kW; ++kx) {
            const float* row = in + ky * w + kx;
            const float weight = k[ky * kW + kx];
            if (stride == 1)
                for (std::int64_t i = 0; i < n; ++i)
                    out[i] += row[i] * weight;
            else
                for (std::int64_t i = 0; i < n; ++i)
                    out[i] += row[i * stride] * weight;
        }
}

KESTRAN_INLINE void depthwiseBody(const float* x, const float* weights, std::int64_t channels,
                                  const ConvGeometry& g, float* out)
{
    const auto [pw, ph] = paddedPlane(g);
    // Stride 1 runs the rows as one long row of pw outputs each, those past `ow` dropped after.
    const bool oneRow = g.sW == 1 && g.sH == 1;
    thread_local std::vector<float> padded, rows;
    padded.assign(static_cast<std::size_t>(pw * ph), 0.0f);
    if (oneRow)
        rows.resize(static_cast<std::size_t>(g.oh * pw));
    const bool is3x3 = g.kH == 3 && g.kW == 3;
    for (std::int64_t ch = 0; ch < channels; ++ch) {
        const float* plane = x + ch * g.h * g.w;
        for (std::int64_t iy = 0; iy < g.h; ++iy)
            std::copy_n(plane + iy * g.w, g.w, padded.data() + (g.padTop + iy) * pw + g.padLeft);
        const float* k = weights + ch * g.kH * g.kW;
        float* o = out + ch * g.oh * g.ow;
        if (oneRow) {
            if (is3x3)
                taps3x3<1>(rows.data(), padded.data(), pw, g.oh * pw, k);
            else
                tapsAny(rows.data(), padded.data(), pw, g.oh * pw, 1, k, g.kH, g.kW);
            for (std::int64_t oy = 0; oy < g.oh; ++oy)
                std::copy_n(rows.data() + oy * pw, g.ow, o + oy * g.ow);
            continue;
        }
        for (std::int64_t oy = 0; oy < g.oh; ++oy) {
            const float* in = padded.data() + oy * g.sH * pw;
            if (is3x3 && g.sW == 2)
                taps3x3<2>(o + oy * g.ow, in, pw, g.ow, k);
            else
                tapsAny(o + oy * g.ow, in, pw, g.ow, g.sW, k, g.kH, g.kW);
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
    // Two selects and a sum, which compilers vectorise for every unit: a multiply under a select
    // stays a branch a value below AVX-512.
    for (std::int64_t i = 0; i < n; ++i) {
        const float x = v[i];
        const float negative = x < 0.0f ? x : 0.0f, rest = x < 0.0f ? 0.0f : x;
        v[i] = rest + slope * negative;
    }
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
