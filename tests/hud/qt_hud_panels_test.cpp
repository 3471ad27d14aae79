// The lock-screen panels on a desktop with a compositor and on one without: translucent around
// what they draw where a compositor shows what is behind, else opaque in the HUD's own colour and
// cut to its shape, never the black box of a translucent window nothing composites.
#include "hud/qt_hud_panels.h"

#include "app/app_settings.h"
#include "hud/lock_hud_model.h"
#include "platform/defaults/user_defaults.h"
#include "support/fake_motion_preference.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace kestran {
namespace {

class QtHudPanelsTest : public ::testing::TestWithParam<bool> {
protected:
    ManualLoop clock;
    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    FakeMotionPreference motion;
    LockHUDModel model{clock.uptime()};
    QtHudPanels panels{settings, clock, motion, [this] { return GetParam(); }};
};

TEST_P(QtHudPanelsTest, StatusAndResultPanelsTakeTheLookTheDesktopCanShow)
{
    const bool compositing = GetParam();
    std::unique_ptr<HudPanel> made[] = {panels.makeStatusPanel(model),
                                        panels.makeResultPanel(true, 3)};
    for (const auto& panel : made) {
        ASSERT_NE(panel, nullptr);
        QWidget* window = QtHudPanels::windowOf(*panel);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), compositing);
        const QRegion mask = window->mask();
        if (compositing) {
            EXPECT_TRUE(mask.isEmpty());
            continue;
        }
        // Cut to a rounded square: the corners are out, the middle and the edges' middles in.
        const QRect r = window->rect();
        EXPECT_FALSE(mask.contains(QPoint(1, 1)));
        EXPECT_FALSE(mask.contains(QPoint(r.right() - 1, r.bottom() - 1)));
        for (QPoint in : {r.center(), QPoint(r.center().x(), 1), QPoint(1, r.center().y())})
            EXPECT_TRUE(mask.contains(in)) << in.x() << "," << in.y();
        // Every pixel it shows is opaque, the backdrop where nothing is drawn.
        const QImage shown = window->grab().toImage();
        EXPECT_EQ(shown.pixelColor(r.center().x(), 4), QtHudPanels::opaqueBackdrop());
        for (QPoint in : {r.center(), QPoint(r.center().x(), 4), QPoint(4, r.center().y())})
            EXPECT_EQ(shown.pixelColor(in).alpha(), 255);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, QtHudPanelsTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? std::string("Compositor") : "NoCompositor";
                         });

} // namespace
} // namespace kestran
