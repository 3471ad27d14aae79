#include "hud/hud_placement.h"

#include <gtest/gtest.h>

namespace kestran {
namespace {

struct PlacementCase {
    const char* what;
    ScreenGeometry screen;
    double side;
    ScreenRect expected;
};

class HudPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(HudPlacement, HangsTheSquareFromUnderTheMenuBar)
{
    EXPECT_EQ(hudFrameUnderNotch(GetParam().screen, GetParam().side), GetParam().expected)
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HudPlacement,
    ::testing::Values(
        // Centre x 756: the left edge at 626; a 32-point bar puts the top 18 below the frame's.
        PlacementCase{
            "a 32-point bar", {{0, 0, 1512, 982}, {0, 32, 1512, 950}}, 260, {626, 18, 260, 260}},
        PlacementCase{"a hidden bar still counts 24",
                      {{0, 0, 1280, 900}, {0, 0, 1280, 900}},
                      260,
                      {510, 10, 260, 260}},
        PlacementCase{"a thin bar counts 24",
                      {{0, 0, 1280, 900}, {0, 20, 1280, 880}},
                      260,
                      {510, 10, 260, 260}},
        PlacementCase{"a second screen to the right, other side",
                      {{1920, 100, 1000, 800}, {1920, 140, 1000, 760}},
                      100,
                      {2370, 126, 100, 100}}));

} // namespace
} // namespace kestran
