#pragma once

#include "app/enroll_dir.h"
#include "facenet/geometry.h"

#include <optional>
#include <vector>

namespace kestran::HeadPose {

inline constexpr double minX = 0.085;    // smallest sideways turn threshold (pose units)
inline constexpr double minY = 0.05;     // smallest up/down turn threshold
inline constexpr double noiseK = 3;      // the threshold rises to this many times the pose noise
inline constexpr double capX = 0.12;     // largest sideways turn threshold
inline constexpr double capY = 0.07;     // largest up/down turn threshold
inline constexpr int holdFrames = 4;     // consecutive frames a turn must hold
inline constexpr double peakShare = 0.6; // share of the enrolled turn peak a challenge may demand

// x: sideways asymmetry of the nose between the eyes (−1…1); y: the nose tip's distance below the
// eye line, in eye distances.
struct Pose {
    double x = 0;
    double y = 0;
};

// From a five-point list (image coordinates, y up); none for another count or a degenerate face.
std::optional<Pose> measure(const std::vector<Point>& points);

// strictness × min(cap, max(min, noiseK × noise)).
double threshold(double min, double noise, double cap, double strictness);

// Whether a pose change from the neutral pose fulfils the direction.
bool turned(EnrollDir d, double dx, double dy, double thrX, double thrY);

// The signed amount of the change along the direction.
double extent(EnrollDir d, double dx, double dy);

// The element at n / 2 of the sorted values (the upper middle for an even count); 0 when empty.
double median(std::vector<double> values);
// The median of the absolute deviations from the median; 0 when empty.
double mad(const std::vector<double>& values);

} // namespace kestran::HeadPose
