#include "facenet/net_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestran::NetReference {
namespace {

using Kind = NetPlan::Kind;

// Value (ch, y, x) of a tensor of `shape`, or `outside` past its edges.
float at(const float* t, const NetPlan::Shape& shape, std::int64_t ch, std::int64_t y,
         std::int64_t x, float outside = 0.0f)
{
    if (y < 0 || y >= shape.h || x < 0 || x >= shape.w)
        return outside;
    return t[(ch * shape.h + y) * shape.w + x];
}

float batchNormOf(float v, std::span<const float> scale, std::span<const float> shift,
                  std::span<const float> mean, std::span<const float> var, float epsilon,
                  std::size_t ch)
{
    const float s = scale[ch] / std::sqrt(var[ch] + epsilon);
    return shift[ch] - s * mean[ch] + s * v;
}

float preluOf(float v, std::span<const float> slope, std::size_t ch)
{
    return v < 0.0f ? (slope.size() == 1 ? slope[0] : slope[ch]) * v : v;
}

float reluOf(float v)
{
    return v < 0.0f ? 0.0f : v;
}

// A convolution, depthwise or not, summed tap by tap; then its bias and epilogue.
void convolve(const NetPlan::Step& s, const Param& param, const float* x, float* y)
{
    const auto w = param(s.weight);
    const auto bias = s.bias.empty() ? std::span<const float>() : param(s.bias);
    const std::int64_t perGroupOut = s.to.c / s.group;
    const std::int64_t perGroupIn = s.kind == Kind::depthwise ? 1 : s.perGroupIn;
    for (std::int64_t m = 0; m < s.to.c; ++m) {
        const std::int64_t g = s.kind == Kind::depthwise ? m : m / perGroupOut;
        for (std::int64_t oy = 0; oy < s.to.h; ++oy)
            for (std::int64_t ox = 0; ox < s.to.w; ++ox) {
                float sum = 0.0f;
                for (std::int64_t ci = 0; ci < perGroupIn; ++ci)
                    for (std::int64_t ky = 0; ky < s.kH; ++ky)
                        for (std::int64_t kx = 0; kx < s.kW; ++kx)
                            sum += at(x, s.from, g * perGroupIn + ci, oy * s.sH - s.padTop + ky,
                                      ox * s.sW - s.padLeft + kx) *
                                   w[static_cast<std::size_t>(
                                       ((m * perGroupIn + ci) * s.kH + ky) * s.kW + kx)];
                const auto ch = static_cast<std::size_t>(m);
                if (!bias.empty())
                    sum += bias[ch];
                for (const auto& e : s.epilogue) {
                    if (e.kind == Kind::relu)
                        sum = reluOf(sum);
                    else if (e.kind == Kind::prelu)
                        sum = preluOf(sum, param(e.scale), ch);
                    else
                        sum = batchNormOf(sum, param(e.scale), param(e.bias), param(e.mean),
                                          param(e.var), e.epsilon, ch);
                }
                y[(m * s.to.h + oy) * s.to.w + ox] = sum;
            }
    }
}

void pool(const NetPlan::Step& s, const float* x, float* y)
{
    constexpr float kBelowAll = -std::numeric_limits<float>::infinity();
    for (std::int64_t ch = 0; ch < s.to.c; ++ch)
        for (std::int64_t oy = 0; oy < s.to.h; ++oy)
            for (std::int64_t ox = 0; ox < s.to.w; ++ox) {
                float best = kBelowAll, sum = 0.0f;
                std::int64_t inside = 0;
                for (std::int64_t ky = 0; ky < s.kH; ++ky)
                    for (std::int64_t kx = 0; kx < s.kW; ++kx) {
                        const std::int64_t iy = oy * s.sH - s.padTop + ky;
                        const std::int64_t ix = ox * s.sW - s.padLeft + kx;
                        if (iy < 0 || iy >= s.from.h || ix < 0 || ix >= s.from.w)
                            continue;
                        const float v = at(x, s.from, ch, iy, ix);
                        best = std::max(best, v);
                        sum += v;
                        ++inside;
                    }
                const std::int64_t divisor = s.countPadding ? s.kH * s.kW : inside;
                y[(ch * s.to.h + oy) * s.to.w + ox] =
                    s.kind == Kind::maxPool ? best : sum / static_cast<float>(divisor);
            }
}

void gemm(const NetPlan::Step& s, const Param& param, const float* x, float* y)
{
    const auto b = param(s.weight);
    const auto bias = s.bias.empty() ? std::span<const float>() : param(s.bias);
    for (std::int64_t o = 0; o < s.to.c; ++o) {
        float sum = 0.0f;
        const std::int64_t n = s.from.size();
        for (std::int64_t i = 0; i < n; ++i)
            sum += x[i] * b[static_cast<std::size_t>(s.transB ? o * s.cols + i : i * s.cols + o)];
        y[o] = sum + (bias.empty() ? 0.0f : bias[static_cast<std::size_t>(o)]);
    }
}

} // namespace

void pad(const NetPlan::Step& s, const float* x, float* y)
{
    std::fill(y, y + s.to.size(), s.padValue);
    for (std::int64_t ch = 0; ch < s.from.c; ++ch)
        for (std::int64_t row = 0; row < s.from.h; ++row)
            std::copy_n(x + (ch * s.from.h + row) * s.from.w, s.from.w,
                        y + ((ch + s.before[0]) * s.to.h + row + s.before[1]) * s.to.w +
                            s.before[2]);
}

void globalAveragePool(const NetPlan::Step& s, const float* x, float* y)
{
    const std::int64_t plane = s.from.h * s.from.w;
    for (std::int64_t ch = 0; ch < s.from.c; ++ch) {
        double sum = 0;
        for (std::int64_t i = 0; i < plane; ++i)
            sum += x[ch * plane + i];
        y[ch] = static_cast<float>(sum / static_cast<double>(plane));
    }
}

void step(const NetPlan::Step& s, const Param& param, const std::vector<float*>& buffers)
{
    const float* x = buffers[static_cast<std::size_t>(s.in)];
    float* y = buffers[static_cast<std::size_t>(s.out)];
    const std::int64_t plane = s.from.h * s.from.w;
    // Value by value: `y` may be `x`.
    auto each = [&](auto f) {
        for (std::int64_t i = 0; i < s.from.size(); ++i)
            y[i] = f(x[i], static_cast<std::size_t>(i / std::max<std::int64_t>(plane, 1)));
    };
    switch (s.kind) {
    case Kind::sub:
    case Kind::mul: {
        const auto p = param(s.weight);
        each([&](float v, std::size_t ch) {
            const float q = p[p.size() == 1 ? 0 : ch];
            return s.kind == Kind::sub ? v - q : q * v;
        });
        return;
    }
    case Kind::batchNorm: {
        const auto scale = param(s.weight), shift = param(s.bias), mean = param(s.mean),
                   var = param(s.var);
        each([&](float v, std::size_t ch) {
            return batchNormOf(v, scale, shift, mean, var, s.epsilon, ch);
        });
        return;
    }
    case Kind::prelu: {
        const auto slope = param(s.weight);
        each([&](float v, std::size_t ch) { return preluOf(v, slope, ch); });
        return;
    }
    case Kind::relu:
        each([](float v, std::size_t) { return reluOf(v); });
        return;
    case Kind::pass:
    case Kind::flatten:
        each([](float v, std::size_t) { return v; });
        return;
    case Kind::add: {
        const float* b = buffers[static_cast<std::size_t>(s.second)];
        for (std::int64_t i = 0; i < s.from.size(); ++i)
            y[i] = x[i] + b[i];
        return;
    }
    case Kind::conv:
    case Kind::depthwise:
        convolve(s, param, x, y);
        return;
    case Kind::gemm:
        gemm(s, param, x, y);
        return;
    case Kind::maxPool:
    case Kind::averagePool:
        pool(s, x, y);
        return;
    case Kind::globalAveragePool:
        globalAveragePool(s, x, y);
        return;
    case Kind::pad:
        pad(s, x, y);
        return;
    }
}

} // namespace kestran::NetReference
