#include "hud/lock_screen_hud.h"

#include "app/app_settings.h"
#include "app/log.h"
#include "hud/sky_light.h"
#include "platform/defaults/user_defaults.h"
#include "support/app_world.h"
#include "support/fake_hud_panels.h"
#include "support/fake_symbol_source.h"
#include "support/log_texts.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestran {
namespace {

using ::testing::ElementsAre;

class LockScreenHUDTest : public ::testing::Test, public AppWorld {
public:
    // The log lines written so far, without their time stamps.
    std::vector<std::string> logLines()
    {
        loop.runUntilIdle();
        return logTexts(log);
    }
    LockHUDModel& model() { return *panels.made.at(0)->model; }
    bool shown() { return panels.onScreen() == 1; }
    // Moves time to `offset` seconds after `origin`.
    void at(double origin, double offset) { loop.advance(origin + offset - loop.uptime()); }
    void scanning()
    {
        hud.showScanning();
        loop.runUntilIdle();
    }

    FakeHudPanels panels;
    FakeSymbolSource symbols;
    SkyLight lift{symbols};
    LockScreenHUD hud{{loop, loop, settings, log, panels, lift}};
};

TEST_F(LockScreenHUDTest, ScanningTwiceKeepsOnePanelAndRestartsTheAnimation)
{
    hud.setMessage(std::string("старое"));
    hud.showChallenge(EnrollDir::left);
    hud.showScanning();
    EXPECT_TRUE(panels.made.empty()) << "the work waits for the next turn";
    loop.runUntilIdle();
    ASSERT_EQ(panels.made.size(), 1u);
    EXPECT_TRUE(panels.made[0]->status);
    EXPECT_EQ(panels.made[0]->fronts, 2);
    EXPECT_EQ(model().phase.get(), LockHUDModel::Phase::scanning);
    EXPECT_DOUBLE_EQ(model().start.get(), loop.uptime());
    // The challenge before any panel was ignored; the message is cleared by the scan.
    EXPECT_EQ(model().challenge.get(), std::nullopt);
    EXPECT_EQ(model().message.get(), std::nullopt);

    loop.advance(2);
    hud.showChallenge(EnrollDir::right);
    hud.showScanning();
    loop.runUntilIdle();
    EXPECT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(panels.made[0]->fronts, 3);
    EXPECT_DOUBLE_EQ(model().start.get(), loop.uptime());
    EXPECT_EQ(model().challenge.get(), std::nullopt);
    EXPECT_THAT(logLines(), ElementsAre("АНИМАЦИЯ НА ЭКРАНЕ БЛОКИРОВКИ: способ поднять окно над "
                                        "экраном блокировки найден, окно поднято: да"));
    EXPECT_TRUE(hud.lifted());
}

struct LiftCase {
    std::string missing;
    std::uint64_t space;
    std::string line;
    bool lifted;
};

class LockScreenHUDLift : public LockScreenHUDTest,
                          public ::testing::WithParamInterface<LiftCase> {};

TEST_P(LockScreenHUDLift, LogsTheLiftOfEachNewPanel)
{
    if (!GetParam().missing.empty())
        symbols.missing.insert(GetParam().missing);
    symbols.nextSpace = GetParam().space;
    scanning();
    EXPECT_EQ(hud.lifted(), GetParam().lifted);
    hud.hide();
    loop.runUntilIdle();
    EXPECT_EQ(hud.lifted(), GetParam().lifted) << "hiding keeps the last answer";
    scanning();
    const std::string line = "АНИМАЦИЯ НА ЭКРАНЕ БЛОКИРОВКИ: " + GetParam().line;
    EXPECT_THAT(logLines(), ElementsAre(line, line));
    EXPECT_EQ(panels.made.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockScreenHUDLift,
    ::testing::Values(
        LiftCase{"", 7, "способ поднять окно над экраном блокировки найден, окно поднято: да",
                 true},
        LiftCase{"SLSShowSpaces", 7,
                 "способ поднять окно над экраном блокировки НЕ найден, окно поднято: нет", false},
        LiftCase{"", 0, "способ поднять окно над экраном блокировки найден, окно поднято: нет",
                 false}));

struct ResultCase {
    bool success;
    double callbackAt;
    double hideAt;
    LockHUDModel::Phase phase;
};

class LockScreenHUDResult : public LockScreenHUDTest,
                            public ::testing::WithParamInterface<ResultCase> {};

TEST_P(LockScreenHUDResult, CallsBackAndHidesAtTheEndOfTheAnimation)
{
    const auto [success, callbackAt, hideAt, phase] = GetParam();
    scanning();
    hud.showChallenge(EnrollDir::up);
    loop.runUntilIdle();
    EXPECT_EQ(model().challenge.get(), EnrollDir::up);
    loop.advance(1);

    int calls = 0;
    hud.showResult(success, [&] { ++calls; });
    loop.runUntilIdle();
    const double resultAt = loop.uptime();
    EXPECT_EQ(model().phase.get(), phase);
    EXPECT_DOUBLE_EQ(model().start.get(), resultAt);
    EXPECT_EQ(model().challenge.get(), std::nullopt);

    at(resultAt, callbackAt - 0.005);
    EXPECT_EQ(calls, 0);
    at(resultAt, callbackAt + 0.005);
    EXPECT_EQ(calls, 1);
    at(resultAt, hideAt - 0.005);
    EXPECT_TRUE(shown());
    at(resultAt, hideAt + 0.005);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(panels.made[0]->destroyed);
    loop.advance(10);
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockScreenHUDResult,
                         ::testing::Values(ResultCase{true, 1.25, 1.85,
                                                      LockHUDModel::Phase::success},
                                           ResultCase{false, 1.6, 1.7, LockHUDModel::Phase::fail}));

TEST_F(LockScreenHUDTest, MessageAfterResultHidesLaterAndANewResultReplacesIt)
{
    scanning();
    hud.showResult(true, nullptr);
    hud.showMessage("Смартфон не отвечает");
    loop.runUntilIdle();
    const double shownAt = loop.uptime();
    EXPECT_EQ(model().message.get(), "Смартфон не отвечает");
    EXPECT_EQ(model().phase.get(), LockHUDModel::Phase::success);
    at(shownAt, 2.995);
    EXPECT_TRUE(shown()) << "the message's hide replaced the result's";
    at(shownAt, 3.005);
    EXPECT_FALSE(shown());

    scanning();
    hud.showMessage("раз", 5);
    hud.showResult(false, nullptr);
    loop.runUntilIdle();
    const double failedAt = loop.uptime();
    at(failedAt, 1.695);
    EXPECT_TRUE(shown());
    at(failedAt, 1.705);
    EXPECT_FALSE(shown());
}

TEST_F(LockScreenHUDTest, SetMessageBeforeAFailureStaysUnderItUntilTheHide)
{
    scanning();
    hud.setMessage(std::string("Смартфон слишком далеко от компьютера (~5 м)"));
    hud.showResult(false, nullptr);
    loop.runUntilIdle();
    const double failedAt = loop.uptime();
    at(failedAt, 1.695);
    EXPECT_TRUE(shown());
    EXPECT_EQ(model().message.get(), "Смартфон слишком далеко от компьютера (~5 м)");
    at(failedAt, 1.705);
    EXPECT_FALSE(shown());
    EXPECT_EQ(model().message.get(), "Смартфон слишком далеко от компьютера (~5 м)")
        << "hiding leaves the model alone";
    hud.setMessage(std::nullopt);
    loop.runUntilIdle();
    EXPECT_EQ(model().message.get(), std::nullopt) << "setMessage works without a panel";
}

TEST_F(LockScreenHUDTest, WithoutAPanelAResultCallsBackOneTurnLater)
{
    scanning();
    hud.hide();
    hud.hide();
    loop.runUntilIdle();
    EXPECT_FALSE(shown());
    int calls = 0;
    hud.showResult(true, [&] { ++calls; });
    hud.showMessage("текст");
    hud.showChallenge(EnrollDir::down);
    EXPECT_EQ(calls, 0);
    loop.runOneTurn();
    EXPECT_EQ(calls, 1);
    loop.runUntilIdle();
    EXPECT_EQ(model().message.get(), std::nullopt);
    EXPECT_EQ(model().challenge.get(), std::nullopt);
    EXPECT_EQ(panels.made.size(), 1u);
}

TEST_F(LockScreenHUDTest, AnimationOffShowsNothingAndLeavesAPendingHide)
{
    scanning();
    hud.showResult(false, nullptr);
    loop.runUntilIdle();
    settings.showAnimation = false;
    scanning();
    loop.advance(1.705);
    EXPECT_FALSE(shown());
    scanning();
    EXPECT_EQ(panels.made.size(), 1u);
    int calls = 0;
    hud.showResult(true, [&] { ++calls; });
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1) << "no animation to wait for";
}

TEST_F(LockScreenHUDTest, NoScreenMakesNoPanelAndLeavesTheModel)
{
    panels.screen = false;
    loop.advance(5);
    scanning();
    EXPECT_TRUE(panels.made.empty());
    EXPECT_TRUE(logLines().empty());
    panels.screen = true;
    scanning();
    loop.advance(5);
    panels.screen = false;
    hud.hide();
    scanning();
    EXPECT_DOUBLE_EQ(model().start.get(), loop.uptime() - 5) << "no scan without a screen";
    int calls = 0;
    hud.showResult(true, [&] { ++calls; });
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1);
}

TEST_F(LockScreenHUDTest, ANewScanCancelsThePendingHide)
{
    scanning();
    hud.showResult(false, nullptr);
    loop.runUntilIdle();
    loop.advance(1);
    scanning();
    loop.advance(10);
    EXPECT_TRUE(shown());
    EXPECT_EQ(panels.made.size(), 1u);
}

TEST_F(LockScreenHUDTest, AResultPostedInTheTurnOfANewScanCannotHideIt)
{
    scanning();
    hud.showMessage("раз", 1);
    hud.showResult(false, nullptr);
    hud.showScanning();
    loop.runUntilIdle();
    EXPECT_EQ(model().phase.get(), LockHUDModel::Phase::scanning);
    loop.advance(10);
    EXPECT_TRUE(shown());
}

TEST_F(LockScreenHUDTest, AHideThatAlreadyRanMakesTheNextScanANewPanel)
{
    scanning();
    hud.showResult(true, nullptr);
    loop.runUntilIdle();
    loop.advance(1.855);
    hud.showScanning();
    loop.runUntilIdle();
    ASSERT_EQ(panels.made.size(), 2u);
    EXPECT_TRUE(panels.made[0]->destroyed);
    EXPECT_TRUE(shown());
    EXPECT_EQ(panels.made[1]->model, panels.made[0]->model) << "one model for every panel";
    EXPECT_EQ(logLines().size(), 2u);
}

TEST_F(LockScreenHUDTest, WorkLeftOverByAReleasedOwnerDoesNothing)
{
    auto owner = std::make_unique<LockScreenHUD>(
        LockScreenHUD::Services{loop, loop, settings, log, panels, lift});
    owner->showScanning();
    loop.runUntilIdle();
    int calls = 0;
    owner->showResult(true, [&] { ++calls; });
    owner->showScanning();
    owner.reset();
    loop.advance(5);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(panels.made[0]->destroyed);
}

} // namespace
} // namespace kestran
