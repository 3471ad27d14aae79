#include "face/head_turn_challenge.h"

#include <algorithm>
#include <cmath>

namespace kestran {

namespace {
constexpr double kPeakCeiling = 0.8; // never more than this share of the enrolled turn
constexpr double kNeutralShare = 0.5;

bool sideways(EnrollDir d)
{
    return d == EnrollDir::right || d == EnrollDir::left;
}
} // namespace

HeadTurnChallenge::HeadTurnChallenge(EnrollDir direction, const std::vector<double>& baseX,
                                     const std::vector<double>& baseY, double ownPeak,
                                     double strictness)
    : direction_(direction), neutralX_(HeadPose::median(baseX)), neutralY_(HeadPose::median(baseY)),
      madX_(HeadPose::mad(baseX)), madY_(HeadPose::mad(baseY)),
      reqX_(HeadPose::threshold(HeadPose::minX, madX_, HeadPose::capX, strictness)),
      reqY_(HeadPose::threshold(HeadPose::minY, madY_, HeadPose::capY, strictness))
{
    if (ownPeak > 0) {
        double& req = sideways(direction) ? reqX_ : reqY_;
        req = std::min(kPeakCeiling * ownPeak,
                       std::max(req, HeadPose::peakShare * ownPeak * strictness));
    }
}

double HeadTurnChallenge::requirement() const
{
    return sideways(direction_) ? reqX_ : reqY_;
}

bool HeadTurnChallenge::follow(HeadPose::Pose pose, bool similar)
{
    const auto smoothed = smoother_.add(pose.x, pose.y);
    dx_ = smoothed.x - neutralX_;
    dy_ = smoothed.y - neutralY_;
    if (!sawNeutral_) {
        // A turn counts only after the head was seen back near the neutral pose.
        sawNeutral_ =
            std::abs(dx_) < kNeutralShare * reqX_ && std::abs(dy_) < kNeutralShare * reqY_;
        return false;
    }
    if (HeadPose::turned(direction_, dx_, dy_, reqX_, reqY_) && similar)
        ++hold_;
    else
        hold_ = 0;
    return hold_ >= HeadPose::holdFrames;
}

} // namespace kestran
