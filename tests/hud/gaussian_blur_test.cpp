// The blur's vector loops against the plain sums they stand for, on planes of every small
// shape: both channel counts, widths and heights that leave the loops a remainder, boxes wider
// than the plane, and blurs worked out at half resolution.
#include "hud/paint/gaussian_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace kestran {
namespace {

// The three box radii of a Gaussian of `sigma` (Kovesi's widths).
std::array<int, 3> radii(double sigma)
{
    const double ideal = std::sqrt(4 * sigma * sigma + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int lowerCount = int(std::lround(
        (12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4)));
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[i] = ((i < lowerCount ? lower : lower + 2) - 1) / 2;
    return out;
}

uint8_t at(const PixelPlane& p, int x, int y, int ch)
{
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return 0;
    return p.data[(size_t(y) * p.width + x) * p.channels + ch];
}

// One box of `radius` along x or y: each value the rounded mean of the window, zeros outside.
PixelPlane box(const PixelPlane& in, int radius, bool alongX)
{
    PixelPlane out = in;
    const uint32_t width = 2 * radius + 1, scale = (65536 + width / 2) / width;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            for (int ch = 0; ch < in.channels; ++ch) {
                uint32_t sum = 0;
                for (int d = -radius; d <= radius; ++d)
                    sum += alongX ? at(in, x + d, y, ch) : at(in, x, y + d, ch);
                out.data[(size_t(y) * in.width + x) * in.channels + ch] =
                    uint8_t((sum * scale + 32768) >> 16);
            }
    return out;
}

PixelPlane expectedBlur(const PixelPlane& in, double sigma)
{
    if (sigma >= 8 && in.width >= 4 && in.height >= 4) {
        // Halved (2 by 2 means, an odd edge repeated), blurred, doubled with weights 3/4, 1/4.
        PixelPlane half{{}, (in.width + 1) / 2, (in.height + 1) / 2, in.channels};
        half.data.resize(size_t(half.width) * half.height * in.channels);
        auto clamped = [&](int x, int y, int ch) {
            return at(in, std::min(x, in.width - 1), std::min(y, in.height - 1), ch);
        };
        for (int y = 0; y < half.height; ++y)
            for (int x = 0; x < half.width; ++x)
                for (int ch = 0; ch < in.channels; ++ch)
                    half.data[(size_t(y) * half.width + x) * in.channels + ch] = uint8_t(
                        (clamped(2 * x, 2 * y, ch) + clamped(2 * x + 1, 2 * y, ch) +
                         clamped(2 * x, 2 * y + 1, ch) + clamped(2 * x + 1, 2 * y + 1, ch) + 2) /
                        4);
        half = expectedBlur(half, sigma / 2);
        PixelPlane out = in;
        auto near = [](int v, int limit) {
            const int i = v / 2;
            return std::pair{i, std::clamp(v % 2 ? i + 1 : i - 1, 0, limit - 1)};
        };
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int ch = 0; ch < in.channels; ++ch) {
                    const auto [i, j] = near(x, half.width);
                    const auto [k, l] = near(y, half.height);
                    auto row = [&](int r) { return 3 * at(half, i, r, ch) + at(half, j, r, ch); };
                    out.data[(size_t(y) * in.width + x) * in.channels + ch] =
                        uint8_t((3 * row(k) + row(l) + 8) / 16);
                }
        return out;
    }
    PixelPlane out = in;
    for (const int radius : radii(sigma))
        out = box(box(out, radius, true), radius, false);
    return out;
}

TEST(GaussianBlurPlane, EqualsThePlainSums)
{
    std::mt19937 random(73);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Shape {
        int width, height;
    };
    const Shape shapes[] = {{1, 1},   {3, 2},  {5, 9},   {8, 8},   {17, 3},
                            {23, 31}, {40, 7}, {64, 65}, {150, 90}};
    for (const int channels : {1, 4}) {
        for (const bool sparse : {false, true})
            for (const Shape shape : shapes) {
                for (const double sigma : {0.3, 1.3, 3.0, 7.9, 8.0, 12.5, 33.0, 150.0}) {
                    SCOPED_TRACE(testing::Message()
                                 << shape.width << " x " << shape.height << " x " << channels
                                 << ", sigma " << sigma << (sparse ? ", sparse" : ""));
                    PixelPlane plane{{}, shape.width, shape.height, channels};
                    plane.data.resize(size_t(shape.width) * shape.height * channels);
                    // Mostly empty with marks, as the layers are, so that wide sums stay small too;
                    // every other plane has only a few, with long empty stretches between them.
                    const int density = sparse ? 2 : 64;
                    for (auto& v : plane.data)
                        v = uint8_t(byte(random) < density ? byte(random) : 0);
                    const PixelPlane expected = expectedBlur(plane, sigma);
                    gaussianBlur(plane, sigma);
                    EXPECT_EQ(plane.data, expected.data);
                }
            }
    }
}

} // namespace
} // namespace kestran
