#include "facenet/face_chip.h"

#include "facenet/face_align.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestran::FaceChip {
namespace {

// The average face of the 68-point model (points 17…67), in a unit square, y downwards.
constexpr std::array<Point, 51> kMeanFace{
    {{0.000213256, 0.106454}, {0.0752622, 0.038915}, {0.18113, 0.0187482},  {0.29077, 0.0344891},
     {0.393397, 0.0773906},   {0.586856, 0.0773906}, {0.689483, 0.0344891}, {0.799124, 0.0187482},
     {0.904991, 0.038915},    {0.98004, 0.106454},   {0.490127, 0.203352},  {0.490127, 0.307009},
     {0.490127, 0.409805},    {0.490127, 0.515625},  {0.36688, 0.587326},   {0.426036, 0.609345},
     {0.490127, 0.628106},    {0.554217, 0.609345},  {0.613373, 0.587326},  {0.121737, 0.216423},
     {0.187122, 0.178758},    {0.265825, 0.179852},  {0.334606, 0.231733},  {0.260918, 0.245099},
     {0.182743, 0.244077},    {0.645647, 0.231733},  {0.714428, 0.179852},  {0.793132, 0.178758},
     {0.858516, 0.216423},    {0.79751, 0.244077},   {0.719335, 0.245099},  {0.254149, 0.780233},
     {0.340985, 0.745405},    {0.428858, 0.727388},  {0.490127, 0.742578},  {0.551395, 0.727388},
     {0.639268, 0.745405},    {0.726104, 0.780233},  {0.642159, 0.864805},  {0.556721, 0.902192},
     {0.490127, 0.909281},    {0.423532, 0.902192},  {0.338094, 0.864805},  {0.290379, 0.784792},
     {0.428096, 0.778746},    {0.490127, 0.785343},  {0.552157, 0.778746},  {0.689874, 0.784792},
     {0.553364, 0.824182},    {0.490127, 0.831803},  {0.42689, 0.824182}}};

// The model's point numbers of the chip points, in the order points() gives them.
constexpr std::array<int, 33> kChipPoints{27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                          38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
                                          49, 50, 51, 52, 53, 54, 60, 61, 62, 63, 64};

// More samples than this per axis add nothing visible to a chip pixel.
constexpr int kMostSamples = 4;

bool append(std::vector<Point>& out, const FaceLandmarks::Region& region, std::size_t size,
            std::size_t take)
{
    if (!region || region->size() != size)
        return false;
    out.insert(out.end(), region->begin(), region->begin() + static_cast<std::ptrdiff_t>(take));
    return true;
}

} // namespace

std::optional<std::vector<Point>> points(const std::optional<FaceLandmarks>& landmarks)
{
    if (!landmarks)
        return std::nullopt;
    std::vector<Point> out;
    const auto& l = *landmarks;
    if (!append(out, l.noseCrest, 4, 4) || !append(out, l.nose, 5, 5) ||
        !append(out, l.leftEye, 6, 6) || !append(out, l.rightEye, 6, 6) ||
        !append(out, l.outerLips, 12, 7) || !append(out, l.innerLips, 8, 5))
        return std::nullopt;
    return out;
}

std::optional<std::vector<float>> extract(const BgraImage& image, const std::vector<Point>& points)
{
    if (points.size() != kChipPoints.size())
        return std::nullopt;
    // Both point lists in pixel coordinates with y downwards, pixel centres on whole numbers.
    std::vector<Point> chip, face;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto m = static_cast<std::size_t>(kChipPoints[i] - 17);
        chip.push_back({(kPadding + kMeanFace[m].x) / (2 * kPadding + 1) * kSide,
                        (kPadding + kMeanFace[m].y) / (2 * kPadding + 1) * kSide});
        face.push_back({points[i].x - 0.5, image.height - points[i].y - 0.5});
    }
    // The fit keeps its orientation in either y direction: both lists have y downwards here.
    const auto t = FaceAlign::similarity(chip, face);
    if (!t)
        return std::nullopt;
    // Image pixels per chip pixel.
    const double scale = std::hypot(t->a, t->b);
    if (!(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    const int samples = std::clamp(static_cast<int>(std::ceil(scale - 1e-9)), 1, kMostSamples);

    const bool hasPixels = image.pixels && image.width > 0 && image.height > 0;
    auto channel = [&](long col, long row, int byte) -> double {
        if (!hasPixels || col < 0 || row < 0 || col >= image.width || row >= image.height)
            return 0.0;
        return image.pixels[row * image.bytesPerRow + col * 4 + byte];
    };
    // The chip's corner pixels sit on the corners of the fitted square, as the model's chips do.
    const double stretch = double(kSide) / (kSide - 1);
    std::vector<float> out(3 * kPlane, 0.0f);
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            double sum[3] = {0, 0, 0};
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    const double u = kSide / 2.0 + (c - (kSide - 1) / 2.0) * stretch +
                                     (sx + 0.5) / samples - 0.5;
                    const double v = kSide / 2.0 + (r - (kSide - 1) / 2.0) * stretch +
                                     (sy + 0.5) / samples - 0.5;
                    const Point p = t->apply({u, v});
                    const double x0 = std::floor(p.x), y0 = std::floor(p.y);
                    const double fx = p.x - x0, fy = p.y - y0;
                    const long col = static_cast<long>(x0), row = static_cast<long>(y0);
                    // Bytes in the pixel: blue 0, green 1, red 2; planes R, G, B.
                    for (int plane = 0; plane < 3; ++plane) {
                        const int byte = 2 - plane;
                        const double top =
                            channel(col, row, byte) * (1 - fx) + channel(col + 1, row, byte) * fx;
                        const double bottom = channel(col, row + 1, byte) * (1 - fx) +
                                              channel(col + 1, row + 1, byte) * fx;
                        sum[plane] += top * (1 - fy) + bottom * fy;
                    }
                }
            const std::size_t i = static_cast<std::size_t>(r * kSide + c);
            for (int plane = 0; plane < 3; ++plane)
                out[plane * kPlane + i] =
                    static_cast<float>(std::clamp(sum[plane] / (samples * samples), 0.0, 255.0));
        }
    }
    return out;
}

} // namespace kestran::FaceChip
