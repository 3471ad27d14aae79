#pragma once

#include "facenet/head_pose.h"

#include <deque>

namespace kestran {

// The median of the last three poses on each axis.
class PoseSmoother {
public:
    HeadPose::Pose add(double x, double y);
    void reset();

private:
    std::deque<double> xs_;
    std::deque<double> ys_;
};

} // namespace kestran
