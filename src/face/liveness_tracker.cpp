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
} // namespace

void LivenessTracker::add(double now, std::optional<double> eyeOpen)
{
    if (!eyeOpen)
        return;
    const double e = *eyeOpen;
    history_.emplace_back(now, e);
    while (!history_.empty() && now - history_.front().first > kHistorySeconds)
        history_.pop_front();
    if (history_.size() < kFewestReadings)
        return;

    std::vector<double> values;
    values.reserve(history_.size());
    for (const auto& [time, value] : history_)
        values.push_back(value);
    std::sort(values.begin(), values.end());
    const double open =
        values[static_cast<std::size_t>(static_cast<double>(values.size() - 1) * kOpenPercentile)];
    if (open <= kLowestOpenLevel)
        return;

    if (e < kClosedShare * open) {
        if (!closedSince_)
            closedSince_ = now;
    } else if (e > kReopenedShare * open && closedSince_) {
        if (now - *closedSince_ < kLongestBlink)
            blinked_ = true;
        closedSince_.reset();
    }
}

} // namespace kestran
