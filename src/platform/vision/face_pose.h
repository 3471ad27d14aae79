#pragma once

#include "platform/vision/vision.h"

#include <optional>

namespace kestran {

struct FacePose {
    double roll = 0;  // the eye line's angle, counter-clockwise in y-up image terms
    double yaw = 0;   // positive when the nose points towards larger image x
    double pitch = 0; // positive when the nose points up
};

// Radians, from 68-point landmarks: roll from the eye line; yaw and pitch from the rotation of a
// scaled orthographic fit of six points (nose tip, chin, outer eye corners, mouth corners) onto a
// generic 3-D face. None when a region is missing or the points are degenerate.
std::optional<FacePose> facePose(const Vision::Landmarks& landmarks);

} // namespace kestran
