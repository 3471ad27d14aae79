#include "facenet/pose_smoother.h"

#include <vector>

namespace kestran {

HeadPose::Pose PoseSmoother::add(double x, double y)
{
    xs_.push_back(x);
    ys_.push_back(y);
    if (xs_.size() > 3) {
        xs_.pop_front();
        ys_.pop_front();
    }
    return {HeadPose::median({xs_.begin(), xs_.end()}), HeadPose::median({ys_.begin(), ys_.end()})};
}

void PoseSmoother::reset()
{
    xs_.clear();
    ys_.clear();
}

} // namespace kestran
