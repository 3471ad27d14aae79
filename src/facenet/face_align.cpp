#include "facenet/face_align.h"

#include <algorithm>
#include <cmath>

namespace kestran::FaceAlign {
namespace {

std::optional<Point> centre(const FaceLandmarks::Region& region)
{
    if (!region || region->empty())
        return std::nullopt;
    Point sum;
    for (const auto& p : *region) {
        sum.x += p.x;
        sum.y += p.y;
    }
    const auto n = static_cast<double>(region->size());
    return Point{sum.x / n, sum.y / n};
}

std::vector<Point> eyeCentres(const FaceLandmarks::Region& left, const FaceLandmarks::Region& right)
{
    std::vector<Point> eyes;
    for (const auto* region : {&left, &right})
        if (auto c = centre(*region))
            eyes.push_back(*c);
    return eyes;
}

bool finite(const AffineTransform& t)
{
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.tx) && std::isfinite(t.ty);
}

} // namespace

std::optional<std::vector<Point>> points(const std::optional<FaceLandmarks>& landmarks)
{
    if (!landmarks)
        return std::nullopt;
    auto eyes = eyeCentres(landmarks->leftPupil, landmarks->rightPupil);
    if (eyes.size() < 2)
        eyes = eyeCentres(landmarks->leftEye, landmarks->rightEye);
    if (eyes.size() != 2)
        return std::nullopt;
    std::stable_sort(eyes.begin(), eyes.end(), [](Point a, Point b) { return a.x < b.x; });

    Point nose;
    if (const auto& crest = landmarks->noseCrest; crest && !crest->empty()) {
        nose = *std::min_element(crest->begin(), crest->end(),
                                 [](Point a, Point b) { return a.y < b.y; });
    } else if (auto c = centre(landmarks->nose)) {
        nose = *c;
    } else {
        return std::nullopt;
    }

    const auto& lips = landmarks->outerLips;
    if (!lips || lips->size() < 2)
        return std::nullopt;
    auto byX = [](Point a, Point b) { return a.x < b.x; };
    const Point left = *std::min_element(lips->begin(), lips->end(), byX);
    // The first of equal largest x: max_element gives the last, so search by "not smaller".
    Point right = lips->front();
    for (const auto& p : *lips)
        if (p.x > right.x)
            right = p;
    return std::vector<Point>{eyes[0], eyes[1], nose, left, right};
}

std::optional<AffineTransform> similarity(const std::vector<Point>& from,
                                          const std::vector<Point>& to)
{
    if (from.empty() || from.size() != to.size())
        return std::nullopt;
    const auto n = static_cast<double>(from.size());
    Point mf, mt;
    for (std::size_t i = 0; i < from.size(); ++i) {
        mf.x += from[i].x / n;
        mf.y += from[i].y / n;
        mt.x += to[i].x / n;
        mt.y += to[i].y / n;
    }
    double s = 0, dot = 0, cross = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        const double fx = from[i].x - mf.x, fy = from[i].y - mf.y;
        const double tx = to[i].x - mt.x, ty = to[i].y - mt.y;
        s += fx * fx + fy * fy;
        dot += fx * tx + fy * ty;
        cross += fx * ty - fy * tx;
    }
    if (!(s > 0) || !std::isfinite(s))
        return std::nullopt;
    const double a = dot / s, b = cross / s;
    AffineTransform t{a, b, -b, a, mt.x - (a * mf.x - b * mf.y), mt.y - (b * mf.x + a * mf.y)};
    if (!finite(t))
        return std::nullopt;
    return t;
}

std::optional<std::vector<float>> alignedCHW(const BgraImage& image,
                                             const std::vector<Point>& points)
{
    std::vector<Point> target;
    for (const auto& p : templatePoints)
        target.push_back({p.x, kSide - p.y});
    const auto t = similarity(points, target);
    const double det = t ? t->a * t->a + t->b * t->b : 0.0;
    if (!(det > 0) || !std::isfinite(1 / det))
        return std::nullopt;
    // Each output pixel centre is carried back into the image by the inverse transform.
    AffineTransform inverse{t->a / det, -t->b / det, t->b / det, t->a / det, 0, 0};
    const Point shift = inverse.apply({-t->tx, -t->ty});
    inverse.tx = shift.x;
    inverse.ty = shift.y;

    const bool hasPixels = image.pixels && image.width > 0 && image.height > 0;
    auto channel = [&](long col, long row, int byte) -> double {
        if (!hasPixels || col < 0 || row < 0 || col >= image.width || row >= image.height)
            return 0.0;
        return image.pixels[row * image.bytesPerRow + col * 4 + byte];
    };

    std::vector<float> out(3 * kPlane, 0.0f);
    for (int r = 0; r < kSide; ++r) {
        for (int ox = 0; ox < kSide; ++ox) {
            const Point p = inverse.apply({ox + 0.5, kSide - r - 0.5});
            // Pixel coordinates of the source: column from the left, row from the top, both
            // measured to pixel centres.
            const double u = p.x - 0.5, v = image.height - p.y - 0.5;
            if (!(u > -1.0 && v > -1.0 && u < image.width && v < image.height))
                continue;
            const double u0 = std::floor(u), v0 = std::floor(v);
            const double fu = u - u0, fv = v - v0;
            const long c0 = static_cast<long>(u0), r0 = static_cast<long>(v0);
            const std::size_t i = static_cast<std::size_t>(r * kSide + ox);
            // Bytes in the pixel: blue 0, green 1, red 2; planes R, G, B.
            for (int plane = 0; plane < 3; ++plane) {
                const int byte = 2 - plane;
                const double top =
                    channel(c0, r0, byte) * (1 - fu) + channel(c0 + 1, r0, byte) * fu;
                const double bottom =
                    channel(c0, r0 + 1, byte) * (1 - fu) + channel(c0 + 1, r0 + 1, byte) * fu;
                const double value = top * (1 - fv) + bottom * fv;
                out[plane * kPlane + i] =
                    static_cast<float>(std::clamp(std::round(value), 0.0, 255.0));
            }
        }
    }
    return out;
}

} // namespace kestran::FaceAlign
