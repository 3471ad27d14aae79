#include "hud/animation_player.h"

#include "app/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "support/fake_hud_panels.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>

namespace kestran {
namespace {

class AnimationPlayerTest : public ::testing::Test {
public:
    ManualLoop loop;
    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    FakeHudPanels panels;
    AnimationPlayer player{loop, settings, panels};

    void at(double origin, double offset) { loop.advance(origin + offset - loop.uptime()); }
};

TEST_F(AnimationPlayerTest, ASecondCallReplacesThePanelAndPlaysToItsEnd)
{
    const double firstAt = loop.uptime();
    player.play(true, std::nullopt);
    ASSERT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(panels.made[0]->fronts, 1);
    EXPECT_FALSE(panels.made[0]->status);
    loop.advance(0.5);
    player.play(false, 4);
    ASSERT_EQ(panels.made.size(), 2u);
    EXPECT_TRUE(panels.made[0]->closed) << "the first panel goes at the second call";
    EXPECT_EQ(panels.onScreen(), 1);
    // The first panel's own close comes and leaves the second playing.
    at(firstAt, 1.805);
    EXPECT_FALSE(panels.made[1]->closed);
    EXPECT_TRUE(player.playing());
    at(firstAt, 0.5 + 1.645);
    EXPECT_FALSE(panels.made[1]->closed);
    at(firstAt, 0.5 + 1.655);
    EXPECT_TRUE(panels.made[1]->closed);
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(panels.made[0]->destroyed);
    EXPECT_TRUE(panels.made[1]->destroyed);
}

struct CloseCase {
    bool success;
    double closeAt;
};

class AnimationPlayerClose : public AnimationPlayerTest,
                             public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AnimationPlayerClose, ClosesWhenTheAnimationHasRun)
{
    player.play(GetParam().success, 2);
    EXPECT_EQ(panels.made[0]->success, GetParam().success);
    loop.advance(GetParam().closeAt - 0.005);
    EXPECT_FALSE(panels.made[0]->closed);
    loop.advance(0.01);
    EXPECT_TRUE(panels.made[0]->closed);
    EXPECT_FALSE(player.playing());
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimationPlayerClose,
                         ::testing::Values(CloseCase{true, 1.8}, CloseCase{false, 1.65}));

TEST_F(AnimationPlayerTest, NoStylePlaysTheOneChosenAtTheCall)
{
    settings.animationStyle = 6;
    player.play(true, std::nullopt);
    settings.animationStyle = 2;
    player.play(true, 5);
    settings.animationStyle = 99;
    player.play(true, std::nullopt);
    settings.animationStyle = (long long)INT_MAX + 4;
    player.play(true, std::nullopt);
    ASSERT_EQ(panels.made.size(), 4u);
    EXPECT_EQ(panels.made[0]->style, 6);
    EXPECT_EQ(panels.made[1]->style, 5);
    EXPECT_EQ(panels.made[2]->style, 99) << "unknown styles pass unchanged";
    EXPECT_EQ(panels.made[3]->style, INT_MAX) << "not wrapped round onto a known style";
}

TEST_F(AnimationPlayerTest, NoScreenLeavesThePlayingPanel)
{
    player.play(true, 3);
    panels.screen = false;
    player.play(false, 3);
    EXPECT_EQ(panels.made.size(), 1u);
    EXPECT_FALSE(panels.made[0]->closed);
    loop.advance(1.805);
    EXPECT_TRUE(panels.made[0]->closed);
}

TEST_F(AnimationPlayerTest, ACloseAfterThePlayerWentStillClosesItsPanel)
{
    auto gone = std::make_unique<AnimationPlayer>(loop, settings, panels);
    gone->play(true, 3);
    gone.reset();
    EXPECT_FALSE(panels.made[0]->closed);
    loop.advance(1.805);
    EXPECT_TRUE(panels.made[0]->closed);
    EXPECT_TRUE(panels.made[0]->destroyed);
}

} // namespace
} // namespace kestran
