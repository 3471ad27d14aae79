#include "hud/model/anim_math.h"
#include "hud/model/anim_palette.h"
#include "hud/model/anim_style.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cmath>

using namespace kestran;

namespace {

void expectNear(const Rgb& a, const Rgb& b, double tol = 1e-9)
{
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
}

TEST(AnimPalette, EqualityIsExact)
{
    const auto& presets = AnimPalette::presets();
    ASSERT_EQ(presets.size(), 7u);
    EXPECT_EQ(presets[0].second, AnimPalette::classic);
    EXPECT_EQ(presets[1].first, "KESTRAN");
    AnimPalette p = presets[2].second;
    EXPECT_EQ(p, presets[2].second);
    p.shimmer = true;
    EXPECT_NE(p, presets[2].second);
    p = presets[2].second;
    p.fail.b = std::nextafter(p.fail.b, 2.0);
    EXPECT_NE(p, presets[2].second);
    EXPECT_TRUE(presets[6].second.shimmer);
}

TEST(AnimPalette, ShimmerReachesEachHueEvery1200ms)
{
    const double times[] = {0, 1.2, 2.4, 3.6, 4.8};
    for (int i = 0; i < 5; ++i)
        expectNear(shimmerColor(times[i]), shimmerHues[i]);
    expectNear(shimmerColor(6.0), shimmerHues[0]);
    expectNear(shimmerColor(6.0 * 1e6 + 2.4), shimmerHues[2], 1e-6);
    // Halfway between hues is the plain mean (smoothstep of 0.5 is 0.5).
    const Rgb mid = shimmerColor(0.6);
    expectNear(mid, mix(shimmerHues[0], shimmerHues[1], 0.5));
}

TEST(AnimPalette, ScanColourFollowsTheShimmerFlag)
{
    const AnimPalette saved = animPalette;
    animPalette = AnimPalette::presets()[2].second;
    EXPECT_EQ(cScan(), animPalette.scan);
    EXPECT_EQ(cGreen(), animPalette.success);
    EXPECT_EQ(cRed(), animPalette.fail);
    animPalette = saved;
}

TEST(AnimStyle, RawValues)
{
    const struct {
        long long raw;
        std::optional<AnimStyle> style;
    } cases[] = {{0, std::nullopt},        {1, AnimStyle::orbits}, {2, AnimStyle::spinner},
                 {3, AnimStyle::hoops},    {4, AnimStyle::pulse},  {5, AnimStyle::galaxy},
                 {6, AnimStyle::aurora},   {7, std::nullopt},      {-3, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(AnimStyles::fromRaw(c.raw), c.style) << c.raw;
    EXPECT_EQ(AnimStyles::allCases.front(), AnimStyle::hoops);
    EXPECT_EQ(AnimStyles::title(AnimStyle::aurora), "Сияние");
}

TEST(AnimMath, EasingAndSegments)
{
    const struct {
        double t, a, b, seg;
    } segs[] = {{-1, 0, 1, 0}, {0, 0, 1, 0}, {0.25, 0, 1, 0.25}, {1, 0, 1, 1}, {5, 0, 1, 1},
                {0.3, 0.2, 0.4, 0.5}};
    for (const auto& s : segs)
        EXPECT_NEAR(seg(s.t, s.a, s.b), s.seg, 1e-12) << s.t;
    EXPECT_EQ(easeInOut(0.5), 0.5);
    EXPECT_EQ(easeInOut(1), 1);
    EXPECT_EQ(easeInOut(0), 0);
    EXPECT_EQ(easeOut(1), 1);
    EXPECT_EQ(easeOut(0), 0);
    EXPECT_NEAR(easeInOut(0.25), 0.0625, 1e-12);
    EXPECT_EQ(clamp(-0.1), 0);
    EXPECT_EQ(clamp(1.1), 1);
    expectNear(mix({0, 0, 0}, {1, 1, 1}, 2), {2, 2, 2}); // k not clamped
}

} // namespace
