#pragma once

#include <deque>
#include <optional>

namespace kestran {

// Blink detection on the openness of both eyes over successive frames of the matched face: both
// eyes must close below 0.6 of their own recent open level, stay closed for at least two frames
// (one frame is landmark flicker, which a photograph shows too) and open again above 0.82 of it
// within 0.7 s of closing.
class LivenessTracker {
public:
    // `now` in uptime seconds; the openness of the eye with the smaller image x and of the other.
    // A frame where an eye could not be measured is skipped: taking it as 0 would read as a
    // closed eye.
    void add(double now, std::optional<double> leftEye, std::optional<double> rightEye);
    // A frame that is not the matched face: a closure in progress no longer counts.
    void interrupt();
    // Once set, stays set.
    bool blinked() const { return blinked_; }

private:
    struct Reading {
        double time, left, right;
    };
    std::deque<Reading> history_; // of the last 3 s
    std::optional<double> closedSince_;
    int closedFrames_ = 0;
    bool blinked_ = false;
};

} // namespace kestran
