#include "app/app_settings.h"
#include "hud/model/anim_palette.h"
#include "platform/defaults/user_defaults.h"
#include "settingsui/animation_tab.h"
#include "settingsui/settings_switch.h"
#include "unlock/lock_screen_display.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace kestran {
namespace {

struct RecordingPlayer final : ResultPlayer {
    std::vector<std::pair<bool, std::optional<int>>> plays;
    void play(bool success, std::optional<int> style) override
    {
        plays.emplace_back(success, style);
    }
};

class AnimationTabTest : public ::testing::Test {
protected:
    AnimationTabTest() : defaults(dir.filePath("defaults.json").toStdString()), settings(defaults)
    {}

    QWidget* tile(int raw) { return tab.findChild<QWidget*>(QString("tile%1").arg(raw)); }
    void tap(QWidget* w, QPoint at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    std::vector<int> selectedTiles()
    {
        std::vector<int> raws;
        for (AnimStyle s : AnimationTab::gridOrder())
            if (tab.tileSelected(s))
                raws.push_back(AnimStyles::rawValue(s));
        return raws;
    }
    std::vector<std::size_t> tintedPresets()
    {
        std::vector<std::size_t> tinted;
        for (std::size_t i = 0; i < AnimPalette::presets().size(); ++i)
            if (tab.presetTinted(i))
                tinted.push_back(i);
        return tinted;
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    AppSettings settings;
    RecordingPlayer player;
    AnimationTab tab{settings, player};
};

TEST_F(AnimationTabTest, TilesStandHoopsOrbitsSpinnerThenPulseGalaxyAurora)
{
    std::vector<int> raws;
    for (AnimStyle s : AnimationTab::gridOrder())
        raws.push_back(AnimStyles::rawValue(s));
    EXPECT_EQ(raws, (std::vector<int>{3, 1, 2, 4, 5, 6}));
    tab.resize(600, 1200);
    tab.show();
    // Row by row, three to a row.
    EXPECT_EQ(tile(3)->y(), tile(2)->y());
    EXPECT_LT(tile(3)->x(), tile(1)->x());
    EXPECT_LT(tile(1)->x(), tile(2)->x());
    EXPECT_GT(tile(4)->y(), tile(3)->y());
    EXPECT_EQ(tile(4)->x(), tile(3)->x());
    EXPECT_EQ(selectedTiles(), std::vector<int>{3}); // the default style
}

TEST_F(AnimationTabTest, TapSelectsAndPlayButtonsPlayWithoutSelecting)
{
    tab.resize(600, 1200);
    tab.show();
    tap(tile(1), QPoint(4, 4));
    EXPECT_EQ(settings.animationStyle, 1);
    EXPECT_EQ(selectedTiles(), std::vector<int>{1});
    EXPECT_EQ(settings.palette.get(), AnimPalette::classic);

    settings.showAnimation = false; // previews play whatever the setting says
    tile(2)->findChild<QAbstractButton*>("playFail")->click();
    tile(6)->findChild<QAbstractButton*>("playSuccess")->click();
    EXPECT_EQ(player.plays,
              (std::vector<std::pair<bool, std::optional<int>>>{{false, 2}, {true, 6}}));
    EXPECT_EQ(settings.animationStyle, 1);
}

TEST_F(AnimationTabTest, StoredStyleOfNoTileSelectsNone)
{
    for (int stored : {0, 7}) {
        settings.animationStyle = stored;
        EXPECT_TRUE(selectedTiles().empty()) << stored;
    }
}

TEST_F(AnimationTabTest, PresetTintedOnlyByExactEquality)
{
    const auto& presets = AnimPalette::presets();
    EXPECT_EQ(tintedPresets(), std::vector<std::size_t>{0}); // classic
    std::size_t shimmering = presets.size();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].second.shimmer)
            shimmering = i;
    ASSERT_LT(shimmering, presets.size());

    tab.findChild<QAbstractButton*>(QString("preset%1").arg(shimmering))->click();
    EXPECT_EQ(settings.palette.get(), presets[shimmering].second);
    EXPECT_EQ(tintedPresets(), std::vector<std::size_t>{shimmering});

    AnimPalette near = presets[1].second;
    near.fail.r += 1e-9;
    settings.palette = near;
    EXPECT_TRUE(tintedPresets().empty());
}

// The shimmer's swatch runs through its hues clockwise from the right, as the scan colour does.
TEST_F(AnimationTabTest, ShimmerSwatchHuesRunClockwise)
{
    const auto& presets = AnimPalette::presets();
    std::size_t shimmering = 0;
    while (!presets[shimmering].second.shimmer)
        ++shimmering;
    QWidget* swatch = tab.findChild<QAbstractButton*>(QString("preset%1").arg(shimmering))
                          ->findChild<QWidget*>("swatch");
    ASSERT_NE(swatch, nullptr);
    QImage image(swatch->size() * 8, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(8);
    image.fill(Qt::transparent);
    swatch->render(&image);
    // A fifth of a turn clockwise from the right (y points down): the second hue.
    const double angle = 2 * M_PI / 5;
    const QColor seen = image.pixelColor(int((5 + 3.5 * std::cos(angle)) * 8),
                                         int((5 + 3.5 * std::sin(angle)) * 8));
    const auto distance = [&](const Rgb& hue) {
        return std::abs(seen.redF() - hue.r) + std::abs(seen.greenF() - hue.g) +
               std::abs(seen.blueF() - hue.b);
    };
    EXPECT_LT(distance(shimmerHues[1]), 0.25);
    EXPECT_GT(distance(shimmerHues[4]), 0.5);
}

TEST_F(AnimationTabTest, ColourPickClearsShimmerKeepsTheOtherTriplesAndDropsAlpha)
{
    AnimPalette start = AnimPalette::classic;
    start.shimmer = true;
    settings.palette = start;
    int changes = 0;
    ScopedConnection count =
        settings.palette.changed.connect([&](const AnimPalette&) { ++changes; });

    tab.pickColour(AnimationTab::PaletteKey::success, QColor::fromRgbF(0.25f, 0.5f, 1.0f, 0.4f));
    const AnimPalette now = settings.palette;
    EXPECT_EQ(changes, 1); // one assignment per pick
    EXPECT_FALSE(now.shimmer);
    EXPECT_EQ(now.scan, start.scan);
    EXPECT_EQ(now.fail, start.fail);
    EXPECT_NEAR(now.success.r, 0.25, 1e-4);
    EXPECT_NEAR(now.success.g, 0.5, 1e-4);
    EXPECT_NEAR(now.success.b, 1.0, 1e-4);
    EXPECT_EQ(tab.colour(AnimationTab::PaletteKey::success).alphaF(), 1.0f);

    tab.pickColour(AnimationTab::PaletteKey::scan, QColor()); // cancelled dialog
    EXPECT_EQ(changes, 1);
}

TEST_F(AnimationTabTest, ShowAnimationToggleIsBound)
{
    auto* toggle = tab.findChild<SettingsSwitch*>("showAnimation");
    ASSERT_NE(toggle, nullptr);
    toggle->button()->click();
    EXPECT_FALSE(settings.showAnimation);
}

} // namespace
} // namespace kestran
