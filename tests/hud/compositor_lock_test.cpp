// Behind a lock screen the compositor draws over every window (GNOME on X11 or Wayland, KDE and
// every other desktop on Wayland) the scan has no panel and no frame of it is drawn, whether that
// lock is known when the scan starts or only later; the result then calls back at once, so the
// unlock goes ahead and the animation is played once the screen is open.
#include "hud/compositor_lock.h"

#include "hud/live_hud.h"
#include "hud/lock_screen_hud.h"
#include "hud/qt_hud_panels.h"
#include "hud/sky_light.h"
#include "support/app_world.h"
#include "support/fake_hud_panels.h"
#include "support/fake_motion_preference.h"
#include "support/fake_session.h"
#include "support/fake_symbol_source.h"
#include "support/log_texts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kestran {
namespace {

using ::testing::Contains;
using ::testing::Not;

constexpr LockScreenDesktop kGnome{.wayland = false, .gnome = true};
constexpr LockScreenDesktop kWayland{.wayland = true, .gnome = false};
constexpr LockScreenDesktop kOtherX11{};

const std::string kBehindLine = "АНИМАЦИЯ НА ЭКРАНЕ БЛОКИРОВКИ: экран блокировки рисует сам "
                                "композитор и поверх него окна не видно — сканирование не "
                                "показывается";

TEST(CompositorLock, HoldsWhileTheDesktopsOwnLockScreenIsUpWhereTheCompositorDrawsIt)
{
    EXPECT_TRUE(CompositorLock::holdsOn(kGnome, true));
    EXPECT_TRUE(CompositorLock::holdsOn(kWayland, true));
    EXPECT_TRUE(CompositorLock::holdsOn({.wayland = true, .gnome = true}, true));
    // An X11 locker of its own (i3lock, KDE's greeter on X11, xscreensaver) is a window a panel
    // can rise above.
    EXPECT_FALSE(CompositorLock::holdsOn(kOtherX11, true));
    for (const LockScreenDesktop desktop : {kGnome, kWayland, kOtherX11})
        EXPECT_FALSE(CompositorLock::holdsOn(desktop, false));
}

TEST(CompositorLock, TakesTheDesktopFromTheSessionsEnvironment)
{
    struct Case {
        const char* type;
        const char* desktops;
        LockScreenDesktop expected;
    } cases[] = {
        {"x11", "ubuntu:GNOME", kGnome},
        {"wayland", "KDE", kWayland},
        {"wayland", "GNOME", {.wayland = true, .gnome = true}},
        {"x11", "KDE", kOtherX11},
        {"x11", "GNOME-Flashback:GNOMEish", kOtherX11},
        {nullptr, nullptr, kOtherX11},
    };
    // The test's own environment comes back at the end.
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> type = saved("XDG_SESSION_TYPE"),
                                     desktops = saved("XDG_CURRENT_DESKTOP");
    for (const Case& c : cases) {
        c.type ? setenv("XDG_SESSION_TYPE", c.type, 1) : unsetenv("XDG_SESSION_TYPE");
        c.desktops ? setenv("XDG_CURRENT_DESKTOP", c.desktops, 1) : unsetenv("XDG_CURRENT_DESKTOP");
        EXPECT_EQ(LockScreenDesktop::ofThisSession(), c.expected)
            << (c.type ? c.type : "-") << " " << (c.desktops ? c.desktops : "-");
    }
    type ? setenv("XDG_SESSION_TYPE", type->c_str(), 1) : unsetenv("XDG_SESSION_TYPE");
    desktops ? setenv("XDG_CURRENT_DESKTOP", desktops->c_str(), 1)
             : unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(CompositorLock, FollowsTheSessionAndTellsOnlyTurns)
{
    FakeSession session;
    session.locked = true;
    CompositorLock gnome(session, kGnome);
    EXPECT_TRUE(gnome.holds()) << "known at the start";
    std::vector<bool> told;
    ScopedConnection watch = gnome.changed.connect([&](bool holds) { told.push_back(holds); });
    session.lockChanged(true);
    session.locked = false;
    session.lockChanged(false);
    session.lockChanged(false);
    // A lock requested first, its LockedHint a moment later: both tell lockChanged.
    session.lockedNow = [] { return true; };
    session.confirmedNow = [] { return false; };
    session.lockChanged(true);
    EXPECT_FALSE(gnome.holds());
    session.confirmedNow = [] { return true; };
    session.lockChanged(true);
    EXPECT_TRUE(gnome.holds());
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

class BehindCompositorLockTest : public ::testing::Test, public AppWorld {
public:
    void turn() { loop.runUntilIdle(); }
    std::vector<std::string> logLines()
    {
        turn();
        return logTexts(log);
    }
    void lockWithHint(bool hint)
    {
        session.locked = hint;
        session.lockChanged(hint);
    }

    FakeSession session;
    FakeHudPanels panels;
    FakeSymbolSource symbols;
    SkyLight lift{symbols};
};

TEST_F(BehindCompositorLockTest, NoPanelIsMadeWhileTheLockHoldsAndTheResultCallsBackAtOnce)
{
    session.locked = true;
    LockScreenHUD hud({loop, loop, settings, log, panels, lift, &session, kGnome});
    hud.showScanning();
    hud.showChallenge(EnrollDir::left);
    hud.showScanning();
    turn();
    EXPECT_TRUE(panels.made.empty());
    int calls = 0;
    hud.showResult(true, [&] { ++calls; });
    turn();
    EXPECT_EQ(calls, 1) << "at once, not after the check mark";
    EXPECT_TRUE(panels.made.empty());
    EXPECT_FALSE(hud.lifted()) << "the coordinator replays the result after the unlock";
    const auto lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kBehindLine), 1) << "once per lock";

    // Open again: the next scan (a test from the face tab) shows its panel.
    lockWithHint(false);
    hud.showScanning();
    turn();
    EXPECT_EQ(panels.onScreen(), 1);
}

TEST_F(BehindCompositorLockTest, APanelGoesWhenTheLockTurnsOutToBeTheCompositors)
{
    // The scan starts on the lock request, before logind's LockedHint.
    LockScreenHUD hud({loop, loop, settings, log, panels, lift, &session, kWayland});
    hud.showScanning();
    turn();
    ASSERT_EQ(panels.onScreen(), 1);
    lockWithHint(true);
    turn();
    EXPECT_EQ(panels.onScreen(), 0);
    EXPECT_THAT(logLines(), Contains(kBehindLine));
    hud.showScanning();
    turn();
    EXPECT_EQ(panels.made.size(), 1u) << "no new panel while the lock holds";
}

TEST_F(BehindCompositorLockTest, AnX11LockerOfItsOwnKeepsThePanel)
{
    session.locked = true;
    LockScreenHUD hud({loop, loop, settings, log, panels, lift, &session, kOtherX11});
    hud.showScanning();
    turn();
    EXPECT_EQ(panels.onScreen(), 1);
    lockWithHint(true);
    turn();
    EXPECT_EQ(panels.onScreen(), 1);
    EXPECT_THAT(logLines(), Not(Contains(kBehindLine)));
}

// The real panels, painting on Qt's offscreen screen: no frame is drawn while the lock holds.
class FramesBehindCompositorLockTest : public BehindCompositorLockTest {
public:
    // The frames the live views paint in `ms` of Qt's event loop.
    long framesIn(int ms)
    {
        turn();
        const long before = LiveHUD::framesDrawn();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            loop.advance(0.01);
        }
        return LiveHUD::framesDrawn() - before;
    }

    FakeMotionPreference motion;
    QtHudPanels qtPanels{settings, loop, motion, [] { return true; }};
};

TEST_F(FramesBehindCompositorLockTest, NoFrameIsDrawnWhileTheLockHolds)
{
    session.locked = true;
    LockScreenHUD hud({loop, loop, settings, log, qtPanels, lift, &session, kGnome});
    hud.showScanning();
    EXPECT_EQ(framesIn(400), 0);
    hud.showResult(false, nullptr);
    EXPECT_EQ(framesIn(200), 0);

    // The same scan where the lock is a window of its own: the panel draws.
    lockWithHint(false);
    hud.showScanning();
    EXPECT_GT(framesIn(400), 0) << "the offscreen screen paints what shows";
    hud.hide();
    turn();
}

TEST_F(FramesBehindCompositorLockTest, DrawingStopsWhenTheLockTurnsOutToBeTheCompositors)
{
    LockScreenHUD hud({loop, loop, settings, log, qtPanels, lift, &session, kWayland});
    hud.showScanning();
    EXPECT_GT(framesIn(400), 0);
    lockWithHint(true);
    turn();
    EXPECT_EQ(framesIn(400), 0);
}

} // namespace
} // namespace kestran
