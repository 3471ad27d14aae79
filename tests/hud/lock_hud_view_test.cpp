#include "hud/lock_hud_view.h"

#include "app/app_settings.h"
#include "hud/challenge_badge.h"
#include "hud/live_hud.h"
#include "hud/message_line.h"
#include "platform/defaults/user_defaults.h"
#include "support/fake_motion_preference.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"

#include <QPointer>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace kestran {
namespace {

class LockHUDViewTest : public ::testing::Test {
public:
    // Runs every transition of the view to its end.
    void settle()
    {
        for (auto* animation : view.findChildren<QVariantAnimation*>())
            if (animation->state() == QAbstractAnimation::Running)
                animation->setCurrentTime(animation->duration());
    }
    HUDContent now() { return view.animation()->contentNow(); }

    ManualLoop clock;
    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    FakeMotionPreference motion;
    LockHUDModel model{clock.uptime()};
    LockHUDView view{model, settings, motion, clock};
};

TEST_F(LockHUDViewTest, ScansInHoopsAndDimsUnderTheBadge)
{
    settings.animationStyle = 5;
    model.start = clock.uptime();
    clock.advance(0.5);
    EXPECT_EQ(view.size(), QSize(260, 260));
    EXPECT_TRUE(now().scanning);
    EXPECT_EQ(now().style, 3) << "the scan is always the hoops";
    EXPECT_DOUBLE_EQ(now().t, 0.5);
    EXPECT_FALSE(view.badge()->isVisibleTo(&view));

    model.challenge = EnrollDir::left;
    settle();
    EXPECT_TRUE(view.badge()->isVisibleTo(&view));
    EXPECT_EQ(view.badge()->dir(), EnrollDir::left);
    EXPECT_DOUBLE_EQ(view.badge()->presence(), 1);
    EXPECT_NEAR(view.animationOpacity(), 0.45, 1e-9);
    EXPECT_EQ(view.badge()->geometry().center(), view.rect().center());

    model.challenge = std::nullopt;
    settle();
    EXPECT_FALSE(view.badge()->isVisibleTo(&view));
    EXPECT_DOUBLE_EQ(view.animationOpacity(), 1);
}

TEST_F(LockHUDViewTest, EveryNewStartOrStyleBuildsAFreshResult)
{
    clock.advance(3);
    model.phase = LockHUDModel::Phase::success;
    model.start = clock.uptime();
    // Watched, not compared by address: a new animation may take the old one's memory.
    const QPointer<LiveHUD> first = view.animation();
    EXPECT_TRUE(now().success);
    EXPECT_FALSE(now().scanning);
    EXPECT_EQ(now().style, 3);
    EXPECT_DOUBLE_EQ(now().t, 0);

    settings.animationStyle = 6;
    EXPECT_TRUE(first.isNull()) << "the old result is gone";
    ASSERT_NE(view.animation(), nullptr);
    EXPECT_EQ(now().style, 6) << "a change of style redraws the result";
    EXPECT_DOUBLE_EQ(view.animationOpacity(), 1);

    model.phase = LockHUDModel::Phase::fail;
    EXPECT_FALSE(now().success);
    EXPECT_FALSE(now().scanning);
}

TEST_F(LockHUDViewTest, ReduceMotionReachesTheScanAndTheResult)
{
    motion.reduce = true;
    model.start = clock.uptime();
    EXPECT_TRUE(now().reduceMotion);
    model.phase = LockHUDModel::Phase::fail;
    EXPECT_TRUE(now().reduceMotion);
    motion.reduce = false;
    model.start = clock.uptime();
    EXPECT_FALSE(now().reduceMotion) << "read again for each new animation";
}

TEST_F(LockHUDViewTest, TheMessageFadesInNearTheLowerEdgeAndOut)
{
    model.message = std::string("Смартфон не отвечает");
    settle();
    MessageLine* line = view.messageLine();
    EXPECT_EQ(line->text(), "Смартфон не отвечает");
    EXPECT_DOUBLE_EQ(line->opacity(), 1);
    // The capsule's lower edge sits 6 points above the panel's.
    const double capsuleBottom =
        line->y() + MessageLine::kShadowRoom + line->capsuleSize().height();
    EXPECT_NEAR(capsuleBottom, 254, 1);
    EXPECT_NEAR(line->geometry().center().x(), 130, 1);

    model.message = std::nullopt;
    settle();
    EXPECT_DOUBLE_EQ(line->opacity(), 0);
}

TEST_F(LockHUDViewTest, ALongMessageWrapsWithinThePanel)
{
    model.message = std::string("Смартфон слишком далеко от компьютера, подойди ближе и попробуй "
                                "ещё раз, или открой паролем");
    EXPECT_LE(view.messageLine()->capsuleSize().width(), 260);
    EXPECT_GT(view.messageLine()->capsuleSize().height(), 30) << "more than one line";
}

} // namespace
} // namespace kestran
