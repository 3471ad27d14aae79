#include "hud/paint/gaussian_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kestran {
namespace {

// Radii of three box filters whose sequence approximates a Gaussian of `sigma`.
std::array<int, 3> boxRadii(double sigma)
{
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m =
        (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int lowerCount = int(std::lround(m));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i)
        radii[i] = ((i < lowerCount ? lower : upper) - 1) / 2;
    return radii;
}

// Eight 16-bit lanes, and eight bytes: the loops below work on whole vectors of them, so that
// they run in SSE registers at any optimisation level.
using Lanes = uint16_t __attribute__((vector_size(16)));
using Bytes = uint8_t __attribute__((vector_size(8)));
using Wide = uint32_t __attribute__((vector_size(32)));

Lanes load(const uint8_t* p)
{
    Bytes b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, Lanes);
}
Lanes load(const uint16_t* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// The lanes hold values up to 255.
void store(uint8_t* p, Lanes v)
{
    const Bytes b = __builtin_convertvector(v, Bytes);
    std::memcpy(p, &b, sizeof b);
}
void store(uint16_t* p, Lanes v)
{
    std::memcpy(p, &v, sizeof v);
}

// The upper half of each 32-bit product.
Lanes mulHigh(Lanes a, Lanes b)
{
#ifdef __SSE2__
    return Lanes(_mm_mulhi_epu16(__m128i(a), __m128i(b)));
#else
    return __builtin_convertvector(
        (__builtin_convertvector(a, Wide) * __builtin_convertvector(b, Wide)) >> 16, Lanes);
#endif
}

// Division of a window sum by the window width as a multiplication, within a fraction of one
// step of 255 for every width the blurs use: (sum · scale + 32768) / 65536, in lanes with the
// 32-bit product split into its halves.
struct Average {
    explicit Average(int width) : scale(uint32_t((65536 + width / 2) / width)) {}
    uint8_t operator()(uint32_t sum) const { return uint8_t((sum * scale + 32768) >> 16); }
    // For widths of 2 to kLaneWidth.
    Lanes operator()(Lanes sum) const
    {
        const Lanes s = Lanes{} + uint16_t(scale);
        return mulHigh(sum, s) + ((sum * s) >> 15);
    }
    uint32_t scale;
};

// The widest box whose sums of bytes still fit in 16-bit lanes. Wider ones come only from a
// plane too small to be halved, where they go byte by byte.
constexpr int kLaneRadius = 127;

// A buffer of this thread's, kept from call to call; `slot` tells apart those in use together.
template <class T> std::vector<T>& kept(size_t size, int slot = 0)
{
    thread_local std::array<std::vector<T>, 4> buffers;
    std::vector<T>& b = buffers[size_t(slot)];
    b.resize(size);
    return b;
}

// One box pass along each row, zeros outside: out[i] is the average of in[i - radius] to
// in[i + radius]. Each row is first copied between zeros, so the running sum needs no test at
// the edges. Four channels go two rows at a time, one pixel of each in the eight lanes.
void boxRows(const uint8_t* src, uint8_t* dst, int width, int rows, int channels, int radius)
{
    const size_t rowBytes = size_t(width) * channels;
    if (radius == 0) {
        std::copy_n(src, rowBytes * rows, dst);
        return;
    }
    const Average average(2 * radius + 1);
    const size_t pad = size_t(radius + 1) * channels;
    std::vector<uint8_t>& padded = kept<uint8_t>(2 * (rowBytes + 2 * pad) + 8);
    std::fill(padded.begin(), padded.end(), 0);
    uint8_t* a = padded.data() + pad;
    uint8_t* b = a + rowBytes + 2 * pad;
    if (channels == 1 || radius > kLaneRadius) {
        for (int y = 0; y < rows; ++y) {
            std::copy_n(src + y * rowBytes, rowBytes, a);
            for (int ch = 0; ch < channels; ++ch) {
                const uint8_t* in = a - pad + ch;
                uint8_t* out = dst + y * rowBytes + ch;
                uint32_t sum = 0;
                for (int j = 1; j <= 2 * radius; ++j)
                    sum += in[j * channels];
                for (int i = 0; i < width; ++i) {
                    sum += in[(i + 2 * radius + 1) * channels];
                    out[i * channels] = average(sum);
                    sum -= in[(i + 1) * channels];
                }
            }
        }
        return;
    }
    // The lanes of a pixel pair: pixel i of row y, then pixel i of row y + 1.
    auto pair = [&](int i) {
        Bytes p;
        std::memcpy(&p, a - pad + size_t(i) * 4, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(&p) + 4, b - pad + size_t(i) * 4, 4);
        return __builtin_convertvector(p, Lanes);
    };
    for (int y = 0; y < rows; y += 2) {
        const bool two = y + 1 < rows;
        std::copy_n(src + y * rowBytes, rowBytes, a);
        if (two)
            std::copy_n(src + (y + 1) * rowBytes, rowBytes, b);
        else
            std::fill_n(b, rowBytes, 0);
        uint8_t* out0 = dst + y * rowBytes;
        uint8_t* out1 = two ? out0 + rowBytes : nullptr;
        Lanes sum{};
        for (int j = 1; j <= 2 * radius; ++j)
            sum += pair(j);
        for (int i = 0; i < width; ++i) {
            sum += pair(i + 2 * radius + 1);
            const Bytes p = __builtin_convertvector(average(sum), Bytes);
            std::memcpy(out0 + size_t(i) * 4, &p, 4);
            if (out1)
                std::memcpy(out1 + size_t(i) * 4, reinterpret_cast<const uint8_t*>(&p) + 4, 4);
            sum -= pair(i + 1);
        }
    }
}

// One box pass down the columns, zeros outside, walking row by row so memory is read in order.
void boxColumns(const uint8_t* src, uint8_t* dst, int rowBytes, int rows, int radius)
{
    if (radius == 0) {
        std::copy_n(src, size_t(rowBytes) * rows, dst);
        return;
    }
    const Average average(2 * radius + 1);
    std::vector<uint8_t>& zeros = kept<uint8_t>(size_t(rowBytes), 3);
    std::fill(zeros.begin(), zeros.end(), 0);
    auto row = [&](int i) {
        return i >= 0 && i < rows ? src + size_t(i) * rowBytes : zeros.data();
    };
    if (radius > kLaneRadius) {
        std::vector<uint32_t>& sum = kept<uint32_t>(size_t(rowBytes));
        std::fill(sum.begin(), sum.end(), 0);
        for (int j = 0; j < radius; ++j)
            for (int k = 0; k < rowBytes; ++k)
                sum[k] += row(j)[k];
        for (int i = 0; i < rows; ++i) {
            const uint8_t *enter = row(i + radius), *leave = row(i - radius);
            uint8_t* line = dst + size_t(i) * rowBytes;
            for (int k = 0; k < rowBytes; ++k) {
                sum[k] += enter[k];
                line[k] = average(sum[k]);
                sum[k] -= leave[k];
            }
        }
        return;
    }
    const int whole = rowBytes / 8 * 8;
    std::vector<uint16_t>& sum = kept<uint16_t>(size_t(rowBytes));
    std::fill(sum.begin(), sum.end(), 0);
    for (int j = 0; j < radius; ++j) {
        const uint8_t* line = row(j);
        for (int k = 0; k < rowBytes; ++k)
            sum[k] += line[k];
    }
    uint16_t* s = sum.data();
    for (int i = 0; i < rows; ++i) {
        const uint8_t* enter = row(i + radius);
        const uint8_t* leave = row(i - radius);
        uint8_t* line = dst + size_t(i) * rowBytes;
        for (int k = 0; k < whole; k += 8) {
            const Lanes window = load(s + k) + load(enter + k);
            store(line + k, average(window));
            store(s + k, window - load(leave + k));
        }
        for (int k = whole; k < rowBytes; ++k) {
            const uint16_t window = uint16_t(s[k] + enter[k]);
            line[k] = average(window);
            s[k] = uint16_t(window - leave[k]);
        }
    }
}

// Each pixel the average of a 2 by 2 block; past an odd edge the last row or column repeats.
void halved(const PixelPlane& src, PixelPlane& out)
{
    const int c = src.channels;
    out.width = (src.width + 1) / 2;
    out.height = (src.height + 1) / 2;
    out.channels = c;
    out.data.resize(size_t(out.width) * out.height * c);
    // Pairs of source pixels side by side, each pair summed over the two rows: one channel per
    // lane, pixel by pixel.
    const int evenWidth = src.width / 2 * 2;
    std::vector<uint16_t>& pairs = kept<uint16_t>(size_t(out.width) * 2 * c + 8, 1);
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* r0 = src.data.data() + size_t(2 * y) * src.width * c;
        const uint8_t* r1 =
            src.data.data() + size_t(std::min(2 * y + 1, src.height - 1)) * src.width * c;
        const int values = evenWidth * c, whole = values / 8 * 8;
        for (int k = 0; k < whole; k += 8)
            store(pairs.data() + k, load(r0 + k) + load(r1 + k));
        for (int k = whole; k < values; ++k)
            pairs[k] = uint16_t(r0[k] + r1[k]);
        if (evenWidth < src.width) // the last column counts twice
            for (int ch = 0; ch < c; ++ch)
                pairs[size_t(values + ch)] = pairs[size_t(values + c + ch)] =
                    uint16_t(r0[values + ch] + r1[values + ch]);
        // Value k of the output row is the rounded mean of pair sums `first` and `first + c`.
        uint8_t* o = out.data.data() + size_t(y) * out.width * c;
        const int outValues = out.width * c, outWhole = outValues / 8 * 8;
        for (int k = 0; k < outWhole; k += 8) {
            const Lanes p = load(pairs.data() + 2 * k), q = load(pairs.data() + 2 * k + 8);
            const Lanes sum = c == 4 ? __builtin_shufflevector(p, q, 0, 1, 2, 3, 8, 9, 10, 11) +
                                           __builtin_shufflevector(p, q, 4, 5, 6, 7, 12, 13, 14, 15)
                                     : __builtin_shufflevector(p, q, 0, 2, 4, 6, 8, 10, 12, 14) +
                                           __builtin_shufflevector(p, q, 1, 3, 5, 7, 9, 11, 13, 15);
            store(o + k, (sum + 2) >> 2);
        }
        for (int k = outWhole; k < outValues; ++k) {
            const int first = (k / c) * 2 * c + k % c;
            o[k] = uint8_t((pairs[size_t(first)] + pairs[size_t(first + c)] + 2) / 4);
        }
    }
}

// Twice the size with bilinear weights 3/4 and 1/4, cut to width by height, into `out`.
void doubled(const PixelPlane& half, PixelPlane& out)
{
    const int c = half.channels, rowValues = out.width * c;
    // Across first, into rows of two pixels for each half pixel (one may lie past the cut):
    // pixel 2i is 3·in[i] + in[i - 1], pixel 2i + 1 is 3·in[i] + in[i + 1], the edge pixels
    // standing in for their missing neighbours. Each half row is copied between its edge pixels
    // and zeros for the vector loads that reach past it.
    const int stride = 2 * half.width * c;
    std::vector<uint16_t>& wide = kept<uint16_t>(size_t(stride) * half.height, 1);
    std::vector<uint8_t>& padded = kept<uint8_t>(size_t(half.width + 2) * c + 16, 3);
    for (int y = 0; y < half.height; ++y) {
        const uint8_t* in = half.data.data() + size_t(y) * half.width * c;
        uint8_t* p = padded.data(); // p[i + 1] is in[i]
        std::copy_n(in, c, p);
        std::copy_n(in, size_t(half.width) * c, p + c);
        std::copy_n(in + size_t(half.width - 1) * c, c, p + size_t(half.width + 1) * c);
        std::fill_n(p + size_t(half.width + 2) * c, 16, 0);
        uint16_t* o = wide.data() + size_t(y) * stride;
        int i = 0;
        if (c == 4) {
            for (; i < half.width; ++i) {
                const Lanes near = load(p + 4 * i), far = load(p + 4 * i + 8);
                const Lanes centre = __builtin_shufflevector(near, near, 4, 5, 6, 7, 4, 5, 6, 7);
                const Lanes sides = __builtin_shufflevector(near, far, 0, 1, 2, 3, 8, 9, 10, 11);
                store(o + 8 * i, 3 * centre + sides);
            }
        } else {
            for (; i + 8 <= half.width; i += 8) {
                const Lanes centre = 3 * load(p + i + 1);
                const Lanes left = centre + load(p + i), right = centre + load(p + i + 2);
                store(o + 2 * i, __builtin_shufflevector(left, right, 0, 8, 1, 9, 2, 10, 3, 11));
                store(o + 2 * i + 8,
                      __builtin_shufflevector(left, right, 4, 12, 5, 13, 6, 14, 7, 15));
            }
        }
        for (; i < half.width; ++i)
            for (int ch = 0; ch < c; ++ch) {
                const int centre = 3 * p[(i + 1) * c + ch];
                o[2 * i * c + ch] = uint16_t(centre + p[i * c + ch]);
                o[(2 * i + 1) * c + ch] = uint16_t(centre + p[(i + 2) * c + ch]);
            }
    }
    const int whole = rowValues / 8 * 8;
    const Lanes eight = Lanes{} + 8;
    for (int y = 0; y < out.height; ++y) {
        const int i = y / 2;
        const int j = std::clamp(y % 2 ? i + 1 : i - 1, 0, half.height - 1);
        const uint16_t* a = wide.data() + size_t(i) * stride;
        const uint16_t* b = wide.data() + size_t(j) * stride;
        uint8_t* o = out.data.data() + size_t(y) * rowValues;
        for (int k = 0; k < whole; k += 8)
            store(o + k, (3 * load(a + k) + load(b + k) + eight) >> 4);
        for (int k = whole; k < rowValues; ++k)
            o[k] = uint8_t((3 * a[k] + b[k] + 8) / 16);
    }
}

// The smallest rectangle holding every pixel with alpha, or an empty one.
QRect alphaBounds(const QImage& image)
{
    const int w = image.width(), h = image.height();
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (line[x] >> 24) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void blur(PixelPlane& plane, double sigma, int depth)
{
    if (!(sigma > 0.2) || plane.width <= 0 || plane.height <= 0)
        return;
    // A wide blur looks the same worked out at half the resolution, at a quarter of the cost.
    constexpr double halvingSigma = 8;
    if (sigma >= halvingSigma && plane.width >= 4 && plane.height >= 4) {
        thread_local std::array<PixelPlane, 8> halves;
        PixelPlane& half = halves[size_t(std::min(depth, 7))];
        halved(plane, half);
        blur(half, sigma / 2, depth + 1);
        doubled(half, plane);
        return;
    }
    const int rowBytes = plane.width * plane.channels;
    std::vector<uint8_t>& scratch = kept<uint8_t>(plane.data.size(), 2);
    for (const int radius : boxRadii(sigma)) {
        boxRows(plane.data.data(), scratch.data(), plane.width, plane.height, plane.channels,
                radius);
        boxColumns(scratch.data(), plane.data.data(), rowBytes, plane.height, radius);
    }
}

} // namespace

void gaussianBlur(PixelPlane& plane, double sigma)
{
    blur(plane, sigma, 0);
}

QRect gaussianBlur(QImage& image, double sigma)
{
    if (image.isNull())
        return {};
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect content = alphaBounds(image);
    if (content.isEmpty() || !(sigma > 0.2))
        return content;
    const int reach = int(std::ceil(3 * sigma));
    const QRect area = content.adjusted(-reach, -reach, reach, reach).intersected(image.rect());
    // Premultiplied channels blur independently; colour stays within alpha.
    thread_local PixelPlane plane;
    plane.width = area.width();
    plane.height = area.height();
    plane.channels = 4;
    const int rowBytes = area.width() * 4;
    plane.data.resize(size_t(rowBytes) * area.height());
    for (int y = 0; y < area.height(); ++y)
        std::copy_n(image.constScanLine(area.top() + y) + area.left() * 4, rowBytes,
                    plane.data.data() + size_t(y) * rowBytes);
    gaussianBlur(plane, sigma);
    for (int y = 0; y < area.height(); ++y)
        std::copy_n(plane.data.data() + size_t(y) * rowBytes, rowBytes,
                    image.scanLine(area.top() + y) + area.left() * 4);
    return area;
}

} // namespace kestran
