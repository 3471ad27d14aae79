#pragma once

#include "app/enroll_dir.h"
#include "facenet/head_pose.h"
#include "facenet/pose_smoother.h"

#include <vector>

namespace kestran {

// One random head turn demanded after the face matched: the head must first come back near the
// neutral pose, then hold the turn for HeadPose::holdFrames consecutive frames.
class HeadTurnChallenge {
public:
    // `baseX`, `baseY`: the neutral poses of the matched frames; `ownPeak`: the owner's enrolled
    // turn in this direction, 0 when none; `strictness`: the turn strictness.
    HeadTurnChallenge(EnrollDir direction, const std::vector<double>& baseX,
                      const std::vector<double>& baseY, double ownPeak, double strictness);

    EnrollDir direction() const { return direction_; }
    double reqX() const { return reqX_; }
    double reqY() const { return reqY_; }
    double madX() const { return madX_; }
    double madY() const { return madY_; }
    // The requirement on the direction's own axis.
    double requirement() const;

    // Takes the pose of one frame; `similar` says the frame still looks like the owner. True once
    // the turn has been held long enough.
    bool follow(HeadPose::Pose pose, bool similar);
    // The smoothed shift from the neutral pose of the last frame followed.
    double dx() const { return dx_; }
    double dy() const { return dy_; }

private:
    EnrollDir direction_;
    double neutralX_;
    double neutralY_;
    double madX_;
    double madY_;
    double reqX_;
    double reqY_;
    PoseSmoother smoother_;
    bool sawNeutral_ = false;
    int hold_ = 0;
    double dx_ = 0;
    double dy_ = 0;
};

} // namespace kestran
