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
#ifdef __SSE2__
    return Lanes(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                   _mm_setzero_si128()));
#else
    Bytes b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, Lanes);
#endif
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
#ifdef __SSE2__
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(__m128i(v), __m128i(v)));
#else
    const Bytes b = __builtin_convertvector(v, Bytes);
    std::memcpy(p, &b, sizeof b);
#endif
}
void store(uint16_t* p, Lanes v)
{
    std::memcpy(p, &v, sizeof v);
}

using Quad = uint32_t __attribute__((vector_size(16)));
using Sixteen = uint8_t __attribute__((vector_size(16)));
using Octet = uint16_t __attribute__((vector_size(16)));

template <class V> V loadAs(const void* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V> void storeAs(void* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// The lanes of `a` then those of `b` as bytes; they hold values up to 255.
Sixteen packed(Lanes a, Lanes b)
{
#ifdef __SSE2__
    return Sixteen(_mm_packus_epi16(__m128i(a), __m128i(b)));
#else
    return __builtin_convertvector(
        __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
        Sixteen);
#endif
}

// The bytes of `even` and `odd` (eight each) one after the other.
Sixteen interleaved(const uint8_t* even, const uint8_t* odd)
{
#ifdef __SSE2__
    return Sixteen(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(even)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(odd))));
#else
    const Bytes a = loadAs<Bytes>(even), b = loadAs<Bytes>(odd);
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
#endif
}
// The lanes of `even` and `odd` one after the other, as bytes; they hold values up to 255.
Sixteen interleaved(Lanes even, Lanes odd)
{
    return packed(__builtin_shufflevector(even, odd, 0, 8, 1, 9, 2, 10, 3, 11),
                  __builtin_shufflevector(even, odd, 4, 12, 5, 13, 6, 14, 7, 15));
}

// An 8 by 8 block of bytes turned so that its columns are its rows: vector k holds the bytes of
// rows 2k and 2k + 1 one after the other, and the result columns 2k and 2k + 1 one after the
// other.
std::array<Sixteen, 4> transposed(const std::array<Sixteen, 4>& pairs)
{
    std::array<Octet, 4> a;
    for (size_t k = 0; k < 4; ++k)
        a[k] = Octet(pairs[k]);
    const Quad b0 = Quad(__builtin_shufflevector(a[0], a[1], 0, 8, 1, 9, 2, 10, 3, 11));
    const Quad b1 = Quad(__builtin_shufflevector(a[0], a[1], 4, 12, 5, 13, 6, 14, 7, 15));
    const Quad b2 = Quad(__builtin_shufflevector(a[2], a[3], 0, 8, 1, 9, 2, 10, 3, 11));
    const Quad b3 = Quad(__builtin_shufflevector(a[2], a[3], 4, 12, 5, 13, 6, 14, 7, 15));
    return {Sixteen(__builtin_shufflevector(b0, b2, 0, 4, 1, 5)),
            Sixteen(__builtin_shufflevector(b0, b2, 2, 6, 3, 7)),
            Sixteen(__builtin_shufflevector(b1, b3, 0, 4, 1, 5)),
            Sixteen(__builtin_shufflevector(b1, b3, 2, 6, 3, 7))};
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

// A buffer of this thread's of at least `size` values, kept from call to call; `slot` tells
// apart those in use together. Its values are left as they were.
template <class T> T* kept(size_t size, int slot)
{
    thread_local std::array<std::vector<T>, 4> buffers;
    std::vector<T>& b = buffers[size_t(slot)];
    if (b.size() < size)
        b.resize(size);
    return b.data();
}

// A plane's samples where they lie, in a plane of its own or inside an image: rows `stride`
// bytes apart.
struct View {
    uint8_t* data;
    int width, height, channels;
    size_t stride;

    size_t rowBytes() const { return size_t(width) * channels; }
    uint8_t* row(int y) const { return data + size_t(y) * stride; }
};

View viewOf(PixelPlane& plane)
{
    return {plane.data.data(), plane.width, plane.height, plane.channels,
            size_t(plane.width) * plane.channels};
}

// One box pass along each row into `dst` (rows without gaps), zeros outside: out[i] is the
// average of in[i - radius] to in[i + radius]. Rows go in groups that fill the eight lanes (two
// of four channels, eight of one), pixel i of each side by side, copied between zeros so the
// running sum needs no test at the edges.
void boxRows(const View& src, uint8_t* dst, int radius)
{
    const int width = src.width, channels = src.channels;
    const size_t rowBytes = src.rowBytes();
    if (radius == 0) {
        for (int y = 0; y < src.height; ++y)
            std::copy_n(src.row(y), rowBytes, dst + y * rowBytes);
        return;
    }
    const Average average(2 * radius + 1);
    if (radius > kLaneRadius) {
        const size_t pad = size_t(radius + 1) * channels;
        uint8_t* padded = kept<uint8_t>(rowBytes + 2 * pad, 0);
        std::fill_n(padded, pad, 0);
        std::fill_n(padded + pad + rowBytes, pad, 0);
        for (int y = 0; y < src.height; ++y) {
            std::copy_n(src.row(y), rowBytes, padded + pad);
            for (int ch = 0; ch < channels; ++ch) {
                const uint8_t* in = padded + ch;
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
    const int group = 8 / channels;
    const int columns = width + 2 * (radius + 1);
    uint8_t* lanes = kept<uint8_t>(size_t(columns) * 8, 0);
    std::fill_n(lanes, size_t(radius + 1) * 8, 0);
    std::fill_n(lanes + size_t(radius + 1 + width) * 8, size_t(radius + 1) * 8, 0);
    uint8_t* inside = lanes + size_t(radius + 1) * 8;
    uint8_t* zeros = kept<uint8_t>(rowBytes, 3);
    std::fill_n(zeros, rowBytes, 0);
    // Four pixels (four channels) or eight (one) go in and out together.
    const int step = channels == 4 ? 4 : 8;
    const int whole = width / step * step;
    for (int y = 0; y < src.height; y += group) {
        const int rows = std::min(group, src.height - y);
        std::array<const uint8_t*, 8> in{};
        for (int r = 0; r < group; ++r)
            in[size_t(r)] = r < rows ? src.row(y + r) : zeros;
        for (int i = 0; i < whole; i += step) {
            if (channels == 4) {
                const Quad u = loadAs<Quad>(in[0] + 4 * i), l = loadAs<Quad>(in[1] + 4 * i);
                storeAs(inside + 8 * i, __builtin_shufflevector(u, l, 0, 4, 1, 5));
                storeAs(inside + 8 * i + 16, __builtin_shufflevector(u, l, 2, 6, 3, 7));
            } else {
                std::array<Sixteen, 4> pairs;
                for (size_t k = 0; k < 4; ++k)
                    pairs[k] = interleaved(in[2 * k] + i, in[2 * k + 1] + i);
                pairs = transposed(pairs);
                for (size_t k = 0; k < 4; ++k)
                    storeAs(inside + 8 * i + 16 * k, pairs[k]);
            }
        }
        for (int i = whole; i < width; ++i)
            for (int r = 0; r < group; ++r)
                std::memcpy(inside + 8 * i + r * channels, in[size_t(r)] + i * channels,
                            size_t(channels));
        uint8_t* out = dst + y * rowBytes;
        Lanes sum{};
        for (int j = 1; j <= 2 * radius; ++j)
            sum += load(lanes + 8 * j);
        auto next = [&](int i) {
            sum += load(lanes + 8 * (i + 2 * radius + 1));
            const Lanes mean = average(sum);
            sum -= load(lanes + 8 * (i + 1));
            return mean;
        };
        for (int i = 0; i < whole; i += step) {
            if (channels == 4) {
                const Lanes m0 = next(i), m1 = next(i + 1), m2 = next(i + 2), m3 = next(i + 3);
                const Quad a = Quad(packed(m0, m1)), b = Quad(packed(m2, m3));
                storeAs(out + 4 * i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
                if (rows > 1)
                    storeAs(out + rowBytes + 4 * i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
            } else {
                std::array<Sixteen, 4> pairs;
                for (size_t k = 0; k < 4; ++k) {
                    const Lanes even = next(i + int(2 * k));
                    pairs[k] = interleaved(even, next(i + int(2 * k) + 1));
                }
                pairs = transposed(pairs);
                for (int r = 0; r < rows; ++r)
                    std::memcpy(
                        out + r * rowBytes + i,
                        reinterpret_cast<const uint8_t*>(&pairs[size_t(r / 2)]) + 8 * (r % 2), 8);
            }
        }
        for (int i = whole; i < width; ++i) {
            const Lanes mean = next(i);
            uint8_t m[16];
            storeAs(m, packed(mean, mean));
            for (int r = 0; r < rows; ++r)
                std::memcpy(out + r * rowBytes + i * channels, m + r * channels, size_t(channels));
        }
    }
}

// One box pass down the columns of `src` (rows without gaps) into `dst`, zeros outside,
// walking row by row so memory is read in order.
void boxColumns(const uint8_t* src, const View& dst, int radius)
{
    const int rows = dst.height;
    const int rowBytes = int(dst.rowBytes());
    if (radius == 0) {
        for (int y = 0; y < rows; ++y)
            std::copy_n(src + size_t(y) * rowBytes, rowBytes, dst.row(y));
        return;
    }
    const Average average(2 * radius + 1);
    uint8_t* zeros = kept<uint8_t>(size_t(rowBytes), 3);
    std::fill_n(zeros, rowBytes, 0);
    auto row = [&](int i) { return i >= 0 && i < rows ? src + size_t(i) * rowBytes : zeros; };
    if (radius > kLaneRadius) {
        uint32_t* sum = kept<uint32_t>(size_t(rowBytes), 0);
        std::fill_n(sum, rowBytes, 0);
        for (int j = 0; j < radius; ++j)
            for (int k = 0; k < rowBytes; ++k)
                sum[k] += row(j)[k];
        for (int i = 0; i < rows; ++i) {
            const uint8_t *enter = row(i + radius), *leave = row(i - radius);
            uint8_t* line = dst.row(i);
            for (int k = 0; k < rowBytes; ++k) {
                sum[k] += enter[k];
                line[k] = average(sum[k]);
                sum[k] -= leave[k];
            }
        }
        return;
    }
    const int whole = rowBytes / 8 * 8;
    uint16_t* s = kept<uint16_t>(size_t(rowBytes), 0);
    std::fill_n(s, rowBytes, 0);
    for (int j = 0; j < radius; ++j) {
        const uint8_t* line = row(j);
        for (int k = 0; k < rowBytes; ++k)
            s[k] += line[k];
    }
    for (int i = 0; i < rows; ++i) {
        const uint8_t* enter = row(i + radius);
        const uint8_t* leave = row(i - radius);
        uint8_t* line = dst.row(i);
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
void halved(const View& src, PixelPlane& out)
{
    const int c = src.channels;
    out.width = (src.width + 1) / 2;
    out.height = (src.height + 1) / 2;
    out.channels = c;
    out.data.resize(size_t(out.width) * out.height * c);
    // Pairs of source pixels side by side, each pair summed over the two rows: one channel per
    // lane, pixel by pixel.
    const int evenWidth = src.width / 2 * 2;
    uint16_t* pairs = kept<uint16_t>(size_t(out.width) * 2 * c + 8, 1);
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* r0 = src.row(2 * y);
        const uint8_t* r1 = src.row(std::min(2 * y + 1, src.height - 1));
        const int values = evenWidth * c, whole = values / 8 * 8;
        for (int k = 0; k < whole; k += 8)
            store(pairs + k, load(r0 + k) + load(r1 + k));
        for (int k = whole; k < values; ++k)
            pairs[k] = uint16_t(r0[k] + r1[k]);
        if (evenWidth < src.width) // the last column counts twice
            for (int ch = 0; ch < c; ++ch)
                pairs[values + ch] = pairs[values + c + ch] =
                    uint16_t(r0[values + ch] + r1[values + ch]);
        // Value k of the output row is the rounded mean of pair sums `first` and `first + c`.
        uint8_t* o = out.data.data() + size_t(y) * out.width * c;
        const int outValues = out.width * c, outWhole = outValues / 8 * 8;
        for (int k = 0; k < outWhole; k += 8) {
            const Lanes p = load(pairs + 2 * k), q = load(pairs + 2 * k + 8);
            const Lanes sum = c == 4 ? __builtin_shufflevector(p, q, 0, 1, 2, 3, 8, 9, 10, 11) +
                                           __builtin_shufflevector(p, q, 4, 5, 6, 7, 12, 13, 14, 15)
                                     : __builtin_shufflevector(p, q, 0, 2, 4, 6, 8, 10, 12, 14) +
                                           __builtin_shufflevector(p, q, 1, 3, 5, 7, 9, 11, 13, 15);
            store(o + k, (sum + 2) >> 2);
        }
        for (int k = outWhole; k < outValues; ++k) {
            const int first = (k / c) * 2 * c + k % c;
            o[k] = uint8_t((pairs[first] + pairs[first + c] + 2) / 4);
        }
    }
}

// Twice the size with bilinear weights 3/4 and 1/4, cut to the size of `out`, into it.
void doubled(const PixelPlane& half, const View& out)
{
    const int c = half.channels, rowValues = out.width * c;
    // Across first, into rows of two pixels for each half pixel (one may lie past the cut):
    // pixel 2i is 3·in[i] + in[i - 1], pixel 2i + 1 is 3·in[i] + in[i + 1], the edge pixels
    // standing in for their missing neighbours. Each half row is copied between its edge pixels
    // and zeros for the vector loads that reach past it.
    const int stride = 2 * half.width * c;
    uint16_t* wide = kept<uint16_t>(size_t(stride) * half.height, 1);
    uint8_t* p = kept<uint8_t>(size_t(half.width + 2) * c + 16, 3); // p[i + 1] is in[i]
    for (int y = 0; y < half.height; ++y) {
        const uint8_t* in = half.data.data() + size_t(y) * half.width * c;
        std::copy_n(in, c, p);
        std::copy_n(in, size_t(half.width) * c, p + c);
        std::copy_n(in + size_t(half.width - 1) * c, c, p + size_t(half.width + 1) * c);
        std::fill_n(p + size_t(half.width + 2) * c, 16, 0);
        uint16_t* o = wide + size_t(y) * stride;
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
        const uint16_t* a = wide + size_t(i) * stride;
        const uint16_t* b = wide + size_t(j) * stride;
        uint8_t* o = out.row(y);
        for (int k = 0; k < whole; k += 8)
            store(o + k, (3 * load(a + k) + load(b + k) + eight) >> 4);
        for (int k = whole; k < rowValues; ++k)
            o[k] = uint8_t((3 * a[k] + b[k] + 8) / 16);
    }
}

// The smallest rectangle holding every pixel with alpha, or an empty one; rows without any go
// four pixels at a time.
QRect alphaBounds(const QImage& image)
{
    const int w = image.width(), h = image.height(), whole = w / 4 * 4;
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        Quad any{};
        for (int x = 0; x < whole; x += 4) {
            Quad q;
            std::memcpy(&q, line + x, sizeof q);
            any |= q;
        }
        uint32_t alpha = (any[0] | any[1] | any[2] | any[3]) >> 24;
        for (int x = whole; x < w; ++x)
            alpha |= line[x] >> 24;
        if (!alpha)
            continue;
        int first = 0, last = w - 1;
        while (!(line[first] >> 24))
            ++first;
        while (!(line[last] >> 24))
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void blur(const View& plane, double sigma, int depth)
{
    if (!(sigma > 0.2) || plane.width <= 0 || plane.height <= 0)
        return;
    // A wide blur looks the same worked out at half the resolution, at a quarter of the cost.
    constexpr double halvingSigma = 8;
    if (sigma >= halvingSigma && plane.width >= 4 && plane.height >= 4) {
        thread_local std::array<PixelPlane, 8> halves;
        PixelPlane& half = halves[size_t(std::min(depth, 7))];
        halved(plane, half);
        blur(viewOf(half), sigma / 2, depth + 1);
        doubled(half, plane);
        return;
    }
    uint8_t* scratch = kept<uint8_t>(plane.rowBytes() * plane.height, 2);
    for (const int radius : boxRadii(sigma)) {
        boxRows(plane, scratch, radius);
        boxColumns(scratch, plane, radius);
    }
}

} // namespace

void gaussianBlur(PixelPlane& plane, double sigma)
{
    blur(viewOf(plane), sigma, 0);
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
    // Premultiplied channels blur independently; colour stays within alpha. The image's own
    // rows are worked on where they lie.
    blur({image.scanLine(area.top()) + area.left() * 4, area.width(), area.height(), 4,
          size_t(image.bytesPerLine())},
         sigma, 0);
    return area;
}

} // namespace kestran
