#include "platform/camera/frame_interval.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestran {
namespace {

FrameInterval per(std::uint32_t rate)
{
    return {1, rate};
}

// The interval the camera asks its driver for, with frames used at most 12 times a second.
TEST(FrameInterval, TheOneTheRateLimitUsesBestLongestOnATie)
{
    using Range = OfferedIntervals::Range;
    const std::vector<FrameInterval> webcam{per(30), per(25), per(20), per(15), per(10), per(5)};
    const struct {
        const char* name;
        OfferedIntervals offered;
        FrameInterval current;
        std::optional<double> asked; // seconds
    } cases[] = {
        // 30, 20 and 10 frames a second all give 10 used frames a second: the fewest captured.
        {"a webcam's list", {webcam, {}}, per(30), 0.1},
        {"already there", {webcam, {}}, per(10), std::nullopt},
        {"the driver does not say its own", {webcam, {}}, {}, 0.1},
        // 15 a second would give 7.5 used frames a second.
        {"only 30 and 15", {{per(30), per(15)}, {}}, per(30), std::nullopt},
        {"nothing as long as 1/15 s", {{per(60), per(30)}, {}}, per(60), std::nullopt},
        // Arriving a little early, every other frame of 12 a second would be dropped.
        {"exactly the limit's rate", {{per(30), per(12)}, {}}, per(30), std::nullopt},
        {"a little slower than the limit", {{per(30), per(11)}, {}}, per(30), 1.0 / 11},
        {"any interval", {{}, Range{per(30), {1, 1}, {}}}, per(30), 1.0 / 12 + 0.005},
        {"in steps of 1/30 s", {{}, Range{per(30), per(2), per(30)}}, per(30), 0.1},
        {"a range too short", {{}, Range{per(60), per(30), {}}}, per(30), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto asked = chooseFrameInterval(c.offered, c.current, 12);
        ASSERT_EQ(asked.has_value(), c.asked.has_value());
        if (asked)
            EXPECT_NEAR(asked->seconds(), *c.asked, 1e-6);
    }
}

} // namespace
} // namespace kestran
