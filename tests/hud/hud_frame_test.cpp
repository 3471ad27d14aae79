#include "hud/hud_content.h"
#include "hud/model/anim_math.h"
#include "hud/model/anim_style.h"
#include "hud_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestran {
namespace {

TEST(HudEasing, Table)
{
    struct Case {
        double x, clamped, out, inOut;
    };
    const std::vector<Case> cases{
        {-0.5, 0, 1 - 3.375, -0.5},     {0, 0, 0, 0},
        {0.25, 0.25, 0.578125, 0.0625}, {0.5, 0.5, 0.875, 0.5},
        {0.75, 0.75, 0.984375, 0.9375}, {1, 1, 1, 1},
        {1.5, 1, 1.125, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(clamp(c.x), c.clamped);
        EXPECT_DOUBLE_EQ(easeOut(c.x), c.out);
        EXPECT_DOUBLE_EQ(easeInOut(c.x), c.inOut);
    }
    EXPECT_DOUBLE_EQ(seg(0.2, 0.3, 0.5), 0);
    EXPECT_DOUBLE_EQ(seg(0.4, 0.3, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(seg(0.9, 0.3, 0.5), 1);
}

TEST(HudFrame, OpacityAndScaleOverTime)
{
    struct Case {
        double t;
        bool success, scanning;
        double appear, opacity, scale;
    };
    const double s = successDuration, f = failDuration;
    const std::vector<Case> cases{
        {0, true, false, 0, 0, 0.9},
        {0.11, true, false, 0.875, 0.875, 0.9875},
        {0.22, false, false, 1, 1, 1},
        {s - 0.28, true, false, 1, 1, 1},
        {s - 0.14, true, false, 1, 0.5, 1.02},
        {s, true, false, 1, 0, 1.04},
        {f - 0.14, false, false, 1, 0.5, 1.02},
        {f, false, false, 1, 0, 1.04},
        {5, false, false, 1, 0, 1.04},
        {s, true, true, 1, 1, 1},
        {30, false, true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "t=" << c.t << " success=" << c.success << " scanning=" << c.scanning);
        const FrameLook look = frameLook(c.t, c.success, c.scanning);
        EXPECT_NEAR(look.appear, c.appear, 1e-12);
        EXPECT_NEAR(look.opacity, c.opacity, 1e-12);
        EXPECT_NEAR(look.scale, c.scale, 1e-12);
    }
}

// Unknown style numbers fall back to the orbits.
TEST(HudFrame, UnknownStylesDrawOrbits)
{
    const QImage orbits = test::renderFrame({0.5, true, 1, false}, 1);
    for (const int style : {0, 7, -1}) {
        SCOPED_TRACE(style);
        const QImage other = test::renderFrame({0.5, true, style, false}, 1);
        for (int i = 0; i < 72; ++i) {
            const QPointF p = test::polar(test::kViewCentre, 30 + i, i * 0.7);
            EXPECT_EQ(test::sample(other, p), test::sample(orbits, p)) << i;
        }
    }
    // And the orbits differ from the hoops drawn at the same time.
    const QImage hoops = test::renderFrame({0.5, true, 3, false}, 1);
    int differing = 0;
    for (int i = 0; i < 72; ++i) {
        const QPointF p = test::polar(test::kViewCentre, 30 + i, i * 0.7);
        differing += test::sample(hoops, p) != test::sample(orbits, p);
    }
    EXPECT_GT(differing, 10);
}

TEST(HudFrame, TransparentAtStartAndEnd)
{
    for (const double ratio : {1.0, 2.0}) {
        for (const HUDContent& content :
             {HUDContent{0, true, 3, false}, HUDContent{successDuration, true, 4, false},
              HUDContent{failDuration + 1, false, 6, false}}) {
            const QImage image = test::renderFrame(content, ratio);
            for (int i = 0; i < 40; ++i)
                EXPECT_EQ(test::sample(image, test::polar(test::kViewCentre, 2 * i, i)).alpha(), 0);
        }
    }
}

} // namespace
} // namespace kestran
