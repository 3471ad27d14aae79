#include "hud/paint/gaussian_blur.h"

#include <algorithm>
#include <array>
#include <cmath>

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

// Division of a window sum by the window width as a multiplication, within a fraction of one
// step of 255 for every width the blurs use.
struct Average {
    explicit Average(int width) : scale(uint32_t((65536 + width / 2) / width)) {}
    uint8_t operator()(int sum) const { return uint8_t((uint32_t(sum) * scale + 32768) >> 16); }
    uint32_t scale;
};

// One box pass along each row, zeros outside.
void boxRows(const uint8_t* src, uint8_t* dst, int width, int rows, int channels, int radius)
{
    const Average average(2 * radius + 1);
    const int rowBytes = width * channels;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = src + size_t(y) * rowBytes;
        uint8_t* out = dst + size_t(y) * rowBytes;
        for (int ch = 0; ch < channels; ++ch) {
            int sum = 0;
            for (int j = 0; j <= std::min(radius, width - 1); ++j)
                sum += in[j * channels + ch];
            for (int i = 0; i < width; ++i) {
                out[i * channels + ch] = average(sum);
                if (i + radius + 1 < width)
                    sum += in[(i + radius + 1) * channels + ch];
                if (i - radius >= 0)
                    sum -= in[(i - radius) * channels + ch];
            }
        }
    }
}

// One box pass down the columns, zeros outside, walking row by row so memory is read in order.
void boxColumns(const uint8_t* src, uint8_t* dst, int rowBytes, int rows, int radius)
{
    const Average average(2 * radius + 1);
    thread_local std::vector<int> sum;
    sum.assign(size_t(rowBytes), 0);
    auto add = [&](int row, int sign) {
        const uint8_t* line = src + size_t(row) * rowBytes;
        for (int k = 0; k < rowBytes; ++k)
            sum[k] += sign * line[k];
    };
    for (int j = 0; j <= std::min(radius, rows - 1); ++j)
        add(j, 1);
    for (int i = 0; i < rows; ++i) {
        uint8_t* line = dst + size_t(i) * rowBytes;
        for (int k = 0; k < rowBytes; ++k)
            line[k] = average(sum[k]);
        if (i + radius + 1 < rows)
            add(i + radius + 1, 1);
        if (i - radius >= 0)
            add(i - radius, -1);
    }
}

// Each pixel the average of a 2 by 2 block; past an odd edge the last row or column repeats.
PixelPlane halved(const PixelPlane& src)
{
    const int c = src.channels;
    PixelPlane out{{}, (src.width + 1) / 2, (src.height + 1) / 2, c};
    out.data.resize(size_t(out.width) * out.height * c);
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* r0 = src.data.data() + size_t(2 * y) * src.width * c;
        const uint8_t* r1 =
            src.data.data() + size_t(std::min(2 * y + 1, src.height - 1)) * src.width * c;
        uint8_t* o = out.data.data() + size_t(y) * out.width * c;
        for (int x = 0; x < out.width; ++x) {
            const int x0 = 2 * x * c, x1 = std::min(2 * x + 1, src.width - 1) * c;
            for (int ch = 0; ch < c; ++ch)
                o[x * c + ch] =
                    uint8_t((r0[x0 + ch] + r0[x1 + ch] + r1[x0 + ch] + r1[x1 + ch] + 2) / 4);
        }
    }
    return out;
}

// Twice the size with bilinear weights 3/4 and 1/4, cut to width by height, into `out`.
void doubled(const PixelPlane& half, PixelPlane& out)
{
    const int c = half.channels, rowValues = out.width * c;
    thread_local std::vector<uint16_t> wide;
    wide.resize(size_t(rowValues) * half.height);
    for (int y = 0; y < half.height; ++y) {
        const uint8_t* in = half.data.data() + size_t(y) * half.width * c;
        uint16_t* o = wide.data() + size_t(y) * rowValues;
        for (int x = 0; x < out.width; ++x) {
            const int i = x / 2;
            const int j = std::clamp(x % 2 ? i + 1 : i - 1, 0, half.width - 1);
            for (int ch = 0; ch < c; ++ch)
                o[x * c + ch] = uint16_t(3 * in[i * c + ch] + in[j * c + ch]);
        }
    }
    for (int y = 0; y < out.height; ++y) {
        const int i = y / 2;
        const int j = std::clamp(y % 2 ? i + 1 : i - 1, 0, half.height - 1);
        const uint16_t* a = wide.data() + size_t(i) * rowValues;
        const uint16_t* b = wide.data() + size_t(j) * rowValues;
        uint8_t* o = out.data.data() + size_t(y) * rowValues;
        for (int k = 0; k < rowValues; ++k)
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

} // namespace

void gaussianBlur(PixelPlane& plane, double sigma)
{
    if (!(sigma > 0.2) || plane.width <= 0 || plane.height <= 0)
        return;
    // A wide blur looks the same worked out at half the resolution, at a quarter of the cost.
    constexpr double halvingSigma = 8;
    if (sigma >= halvingSigma && plane.width >= 4 && plane.height >= 4) {
        PixelPlane half = halved(plane);
        gaussianBlur(half, sigma / 2);
        doubled(half, plane);
        return;
    }
    const int rowBytes = plane.width * plane.channels;
    thread_local std::vector<uint8_t> scratch;
    scratch.resize(plane.data.size());
    for (const int radius : boxRadii(sigma)) {
        boxRows(plane.data.data(), scratch.data(), plane.width, plane.height, plane.channels,
                radius);
        boxColumns(scratch.data(), plane.data.data(), rowBytes, plane.height, radius);
    }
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
