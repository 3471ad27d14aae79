#include "facenet/head_pose.h"

#include <algorithm>
#include <cmath>

namespace kestran::HeadPose {

std::optional<Pose> measure(const std::vector<Point>& points)
{
    if (points.size() != 5)
        return std::nullopt;
    const Point e1 = points[0], e2 = points[1], nose = points[2];
    const double h = std::hypot(nose.x - e1.x, nose.y - e1.y);
    const double l = std::hypot(nose.x - e2.x, nose.y - e2.y);
    if (!(h + l > 8))
        return std::nullopt;
    const double m = std::hypot(e2.x - e1.x, e2.y - e1.y);
    if (!(m > 4))
        return std::nullopt;
    const Point u{(e2.x - e1.x) / m, (e2.y - e1.y) / m};
    const Point mid{(e1.x + e2.x) / 2, (e1.y + e2.y) / 2};
    const double s = (mid.y - nose.y) * u.x - (mid.x - nose.x) * u.y;
    if (!(s > 0))
        return std::nullopt;
    return Pose{(h - l) / (h + l), s / m};
}

double threshold(double min, double noise, double cap, double strictness)
{
    return strictness * std::min(cap, std::max(min, noiseK * noise));
}

bool turned(EnrollDir d, double dx, double dy, double thrX, double thrY)
{
    switch (d) {
    case EnrollDir::up:
        return dy <= -thrY && std::abs(dx) < 0.6 * thrX;
    case EnrollDir::right:
        return dx <= -thrX;
    case EnrollDir::down:
        return dy >= thrY && std::abs(dx) < 0.6 * thrX;
    case EnrollDir::left:
        return dx >= thrX;
    }
    return false;
}

double extent(EnrollDir d, double dx, double dy)
{
    switch (d) {
    case EnrollDir::up:
        return -dy;
    case EnrollDir::right:
        return -dx;
    case EnrollDir::down:
        return dy;
    case EnrollDir::left:
        return dx;
    }
    return 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double mad(const std::vector<double>& values)
{
    if (values.empty())
        return 0;
    const double m = median(values);
    std::vector<double> deviations;
    for (double v : values)
        deviations.push_back(std::abs(v - m));
    return median(std::move(deviations));
}

} // namespace kestran::HeadPose
