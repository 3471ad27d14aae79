#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestran {

// A time between two frames as V4L2 gives it: numerator / denominator seconds.
struct FrameInterval {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;

    double seconds() const { return denominator ? double(numerator) / denominator : 0.0; }
};

// The frame intervals a driver offers for one format and size: a list, or a range from
// `shortest` to `longest` in steps of `step` (no step: any interval between them).
struct OfferedIntervals {
    struct Range {
        FrameInterval shortest, longest, step;
    };
    std::vector<FrameInterval> listed;
    std::optional<Range> range;
};

// The interval to ask the driver for when frames are used at most `usedRate` a second: a frame
// is used once 1 / `usedRate` s have passed since the last one used, so a camera faster than that
// only captures and sends frames to be dropped. Of the intervals offered at or above 1/15 s, and
// the driver's `current` one, the one whose frames the rate limit uses most often, and of those
// the longest. None when that is the current one (or nothing fits).
//
// So 1/15 s itself is not always the choice: at 15 frames a second a limit of 12 uses every other
// frame, 7.5 a second, where at 10 a second it uses every one.
std::optional<FrameInterval> chooseFrameInterval(const OfferedIntervals& offered,
                                                 FrameInterval current, double usedRate);

} // namespace kestran
