#include "app/theme.h"
#include "theme_spy.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestran;

namespace {

Look make(std::int64_t tone, ColorScheme scheme, std::int64_t accent = 1,
          std::vector<double> rgb = {0.04, 0.52, 1.0}, double bg = 1.0)
{
    return Look::make(tone, accent, rgb, bg, 0.5, scheme);
}

TEST(Look, TextToneDecidesTextAndBase)
{
    const struct {
        std::int64_t tone;
        ColorScheme scheme;
        double text;
        bool darkBase;
    } cases[] = {
        {1, ColorScheme::light, 1.0, true},   {2, ColorScheme::light, 0.84, true},
        {3, ColorScheme::dark, 0.1, false},   {0, ColorScheme::dark, 0.96, true},
        {0, ColorScheme::light, 0.08, false}, {7, ColorScheme::dark, 0.96, true},
    };
    for (const auto& c : cases) {
        const Look look = make(c.tone, c.scheme);
        EXPECT_EQ(look.text, LookColor::grey(c.text)) << c.tone;
        EXPECT_EQ(look.darkBase, c.darkBase) << c.tone;
        EXPECT_EQ(look.window, LookColor::grey(c.darkBase ? 0.11 : 0.93));
        EXPECT_EQ(look.card, LookColor::grey(c.darkBase ? 0.21 : 1.0));
    }
}

TEST(Look, AccentChoice)
{
    const struct {
        std::int64_t index;
        std::vector<double> rgb;
        LookColor accent;
    } cases[] = {
        {0, {}, LookColor::systemAccent()},
        {1, {}, LookColor::of({0.04, 0.52, 1.0})},
        {12, {}, LookColor::grey(0.55)}, // past the end: the last preset
        {-1, {0.04, 0.52, 1.0}, LookColor::of({0.04, 0.52, 1.0})},
        {-1, {0.1, 0.2}, LookColor::systemAccent()},
        {-1, {0.1, 0.2, 0.3, 0.4}, LookColor::systemAccent()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make(0, ColorScheme::light, c.index, c.rgb).accent, c.accent) << c.index;
}

TEST(Look, ShadowBelowSixTenths)
{
    EXPECT_TRUE(make(0, ColorScheme::light, 0, {}, 0.59).needsShadow());
    EXPECT_FALSE(make(0, ColorScheme::light, 0, {}, 0.6).needsShadow());
}

TEST(Look, OpacitiesAreDrawnWithinZeroAndOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double stored, drawn;
    } cases[] = {{0.29, 0.29}, {nan, 0}, {1e300, 1}, {-1e300, 0}, {-0.1, 0}, {1.5, 1}};
    for (const auto& c : cases) {
        const Look look = Look::make(0, 0, {}, c.stored, c.stored, ColorScheme::light);
        EXPECT_EQ(look.bgOpacity, c.drawn) << c.stored;
        EXPECT_EQ(look.cardOpacity, c.drawn) << c.stored;
    }
}

TEST(Look, DefaultIsSystemColoursAtFullOpacity)
{
    const Look look;
    EXPECT_EQ(look.text, LookColor::systemPrimary());
    EXPECT_EQ(look.window, LookColor::grey(0.93));
    EXPECT_EQ(look.card, LookColor::grey(1.0));
    EXPECT_EQ(look.accent, LookColor::systemAccent());
    EXPECT_EQ(look.bgOpacity, 1.0);
    EXPECT_EQ(look.cardOpacity, 1.0);
}

TEST(ThemeModes, RawValues)
{
    EXPECT_EQ(ThemeModes::fromRaw(2), ThemeMode::dark);
    EXPECT_EQ(ThemeModes::fromRaw(3), std::nullopt);
    EXPECT_EQ(TextTones::fromRaw(3), TextTone::dark);
    EXPECT_EQ(TextTones::fromRaw(-1), std::nullopt);
    EXPECT_EQ(accentPresets().size(), 10u);
}

TEST(ApplyTheme, ReachesTheApplierWhileItStandsAndNothingElse)
{
    applyTheme(2); // must not crash
    std::int64_t seen = -1;
    {
        const ThemeSpy spy([&](std::int64_t m) { seen = m; });
        applyTheme(0);
    }
    EXPECT_EQ(seen, 0);
    applyTheme(1);
    EXPECT_EQ(seen, 0);
}

} // namespace
