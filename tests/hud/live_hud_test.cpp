#include "hud/live_hud.h"

#include <gtest/gtest.h>

namespace kestran {
namespace {

class StepClock final : public Clock {
public:
    double wall() const override { return wallNow; }
    double uptime() const override { return uptimeNow; }
    double wallNow = 8.0e8;
    double uptimeNow = 100;
};

TEST(LiveHUD, MeasuresTimeOnTheUptimeClock)
{
    StepClock clock;
    LiveHUD hud(100, true, 5, true, false, clock);
    clock.uptimeNow = 100.75;
    HUDContent now = hud.contentNow();
    EXPECT_DOUBLE_EQ(now.t, 0.75);
    EXPECT_TRUE(now.success);
    EXPECT_EQ(now.style, 5);
    EXPECT_TRUE(now.reduceMotion);
    EXPECT_FALSE(now.scanning);
    // A wall-clock step back after wake leaves t alone.
    clock.wallNow -= 3600;
    EXPECT_DOUBLE_EQ(hud.contentNow().t, 0.75);
}

TEST(LiveHUD, TicksOnlyWhileVisible)
{
    StepClock clock;
    LiveHUD hud(100, false, 3, false, true, clock);
    EXPECT_FALSE(hud.isTicking());
    hud.show();
    EXPECT_TRUE(hud.isTicking());
    EXPECT_EQ(hud.size(), QSize(260, 260));
    hud.hide();
    EXPECT_FALSE(hud.isTicking());
    hud.show();
    EXPECT_TRUE(hud.isTicking());
}

TEST(LiveHUD, PaintsTheFrameOfItsTime)
{
    StepClock clock;
    LiveHUD hud(100, false, 3, false, true, clock);
    clock.uptimeNow = 100.5;
    QImage shot(260, 260, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    hud.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // The scanning glyph's white right eye stands at the same place in every scanning frame.
    const QColor eye = shot.pixelColor(130 + int(0.18 * 76), 130 - int(0.12 * 76));
    EXPECT_GT(eye.alpha(), 200);
    EXPECT_GT(eye.red(), 240);
}

} // namespace
} // namespace kestran
