#pragma once

#include <deque>
#include <optional>
#include <utility>

namespace kestran {

// Blink detection on the eye openness of successive frames: the eyes must close below 0.6 of
// their recent open level and open again above 0.82 of it within 0.7 s.
class LivenessTracker {
public:
    // `now` in uptime seconds. An openness that could not be measured is skipped: taking it as 0
    // would read as a closed eye, and landmark flicker could fake a blink.
    void add(double now, std::optional<double> eyeOpen);
    // Once set, stays set.
    bool blinked() const { return blinked_; }

private:
    std::deque<std::pair<double, double>> history_; // (time, openness) of the last 3 s
    std::optional<double> closedSince_;
    bool blinked_ = false;
};

} // namespace kestran
