#include "face/liveness_tracker.h"

#include <algorithm>
#include <vector>

namespace kestran {

namespace {
constexpr double kHistorySeconds = 3.0;
constexpr std::size_t kFewestReadings = 6;
constexpr double kOpenPercentile = 0.8;
constexpr double kLowestOpenLevel = 0.05;
constexpr double kClosedShare = 0.6;
constexpr double kReopenedShare = 0.82;
constexpr double kLongestBlink = 0.7;
constexpr int kFewestClosedFrames = 2;

// An eye's recent open level: the 80th percentile of its readings.
double openLevel(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(static_cast<double>(values.size() - 1) *
                                           kOpenPercentile)];
}
} // namespace

void LivenessTracker::add(double now, std::optional<double> leftEye, std::optional<double> rightEye)
{
    if (!leftEye || !rightEye)
        return;
    history_.push_back({now, *leftEye, *rightEye});
    while (!history_.empty() && now - history_.front().time > kHistorySeconds)
        history_.pop_front();
    if (history_.size() < kFewestReadings)
        return;
    std::vector<double> lefts, rights;
    for (const auto& r : history_) {
        lefts.push_back(r.left);
        rights.push_back(r.right);
    }
    const double openLeft = openLevel(std::move(lefts));
    const double openRight = openLevel(std::move(rights));
    if (openLeft <= kLowestOpenLevel || openRight <= kLowestOpenLevel)
        return;

    if (*leftEye < kClosedShare * openLeft && *rightEye < kClosedShare * openRight) {
        if (!closedSince_)
            closedSince_ = now;
        ++closedFrames_;
    } else if (*leftEye > kReopenedShare * openLeft && *rightEye > kReopenedShare * openRight &&
               closedSince_) {
        if (closedFrames_ >= kFewestClosedFrames && now - *closedSince_ < kLongestBlink)
            blinked_ = true;
        interrupt();
    }
}

void LivenessTracker::interrupt()
{
    closedSince_.reset();
    closedFrames_ = 0;
}

} // namespace kestran
