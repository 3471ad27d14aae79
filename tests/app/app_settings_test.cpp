#include "app/app_settings.h"
#include "app/settings_reading.h"
#include "app/theme.h"
#include "platform/defaults/user_defaults.h"
#include "temp_dir.h"
#include "theme_spy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace kestran;
using Json = UserDefaults::Value;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("defaults.json");

    // Settings made from a defaults file holding `stored`.
    std::unique_ptr<AppSettings> load(const Json& stored)
    {
        dir.write("defaults.json", stored.dump());
        defaults = std::make_unique<UserDefaults>(path);
        return std::make_unique<AppSettings>(*defaults);
    }
    Json onDisk() const { return Json::parse(dir.read("defaults.json")); }

    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(SettingsTest, EmptyDefaultsGiveTheTableAndWriteOnlyMacID)
{
    auto s = load(Json::object());
    EXPECT_EQ(s->mode.get(), UnlockMode::both);
    EXPECT_EQ(s->animationStyle.get(), 3);
    EXPECT_EQ(s->scanWindow.get(), 10.0);
    EXPECT_EQ(s->maxAttempts.get(), 3);
    EXPECT_TRUE(s->strictLiveness.get());
    EXPECT_FALSE(s->paused.get());
    EXPECT_EQ(s->autoScan.get(), 60);
    EXPECT_EQ(s->autoScanBattery.get(), 30);
    EXPECT_EQ(s->nearRSSI.get(), -72);
    EXPECT_EQ(s->expireHours.get(), 48);
    EXPECT_EQ(s->cardOpacity.get(), 0.29);
    EXPECT_EQ(s->accentRGB.get(), (std::vector{0.04, 0.52, 1.0}));
    EXPECT_EQ(s->palette.get(), AnimPalette::classic);
    const Json disk = onDisk();
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(disk["macID"].get<std::string>(), s->macID().text());

    const auto id = s->macID();
    s.reset();
    defaults = std::make_unique<UserDefaults>(path);
    AppSettings again(*defaults);
    EXPECT_EQ(again.macID(), id);
}

// How a setting's value is stored in the defaults.
Json stored(bool v)
{
    return v;
}
Json stored(std::int64_t v)
{
    return v;
}
Json stored(double v)
{
    return v;
}
Json stored(UnlockMode m)
{
    return UnlockModes::rawValue(m);
}
Json stored(const std::vector<double>& v)
{
    return v;
}
Json stored(const AnimPalette& p)
{
    return SettingsReading::paletteToList(p);
}

std::string kind(const Json& v)
{
    return v.is_number_integer() ? "integer" : v.is_number_float() ? "real" : v.type_name();
}

struct SettingRow {
    const char* key;
    Json byDefault;
    Json other; // a valid stored value that differs from the default
    std::function<Json(AppSettings&)> read;
    std::function<void(AppSettings&)> resave; // assigns the value it holds
};

template <class T>
SettingRow row(const char* key, Published<T> AppSettings::*member, Json byDefault, Json other)
{
    return {key, std::move(byDefault), std::move(other),
            [member](AppSettings& s) { return stored((s.*member).get()); },
            [member](AppSettings& s) { (s.*member) = (s.*member).get(); }};
}

// Every setting: its key, its default, and the type it is written with.
TEST_F(SettingsTest, EverySettingHasItsKeyTypeAndDefault)
{
    const Json violet = {0.4, 0.2, 0.9, 0.2, 0.8, 0.36, 0.92, 0.13, 0.11, 0.0};
    const SettingRow rows[] = {
        row("mode", &AppSettings::mode, "both", "camera"),
        row("animationStyle", &AppSettings::animationStyle, 3, 5),
        row("scanWindow", &AppSettings::scanWindow, 10.0, 6.5),
        row("maxAttempts", &AppSettings::maxAttempts, 3, 5),
        row("strictLiveness", &AppSettings::strictLiveness, true, false),
        row("matchStrictness", &AppSettings::matchStrictness, 1.0, 1.25),
        row("paused", &AppSettings::paused, false, true),
        row("showMenuBarIcon", &AppSettings::showMenuBarIcon, true, false),
        row("showInDock", &AppSettings::showInDock, true, false),
        row("showAnimation", &AppSettings::showAnimation, true, false),
        row("sounds", &AppSettings::sounds, true, false),
        row("autoScan", &AppSettings::autoScan, 60, 120),
        row("autoScanBattery", &AppSettings::autoScanBattery, 30, 15),
        row("economy", &AppSettings::economy, true, false),
        row("headChallenge", &AppSettings::headChallenge, false, true),
        row("turnStrictness", &AppSettings::turnStrictness, 1.0, 0.75),
        row("nearUnlock", &AppSettings::nearUnlock, false, true),
        row("nearKeepAwake", &AppSettings::nearKeepAwake, false, true),
        row("nearRSSI", &AppSettings::nearRSSI, -72, -60),
        row("expireHours", &AppSettings::expireHours, 48, 12),
        row("theme", &AppSettings::theme, 0, 2),
        row("bgOpacity", &AppSettings::bgOpacity, 1.0, 0.5),
        row("cardOpacity", &AppSettings::cardOpacity, 0.29, 0.75),
        row("textTone", &AppSettings::textTone, 0, 3),
        row("accentIndex", &AppSettings::accentIndex, 0, -1),
        row("accentRGB", &AppSettings::accentRGB, {0.04, 0.52, 1.0}, {0.5, 0.5, 0.5}),
        row("palette", &AppSettings::palette, stored(AnimPalette::classic), violet),
    };
    auto s = load(Json::object());
    for (const SettingRow& r : rows) {
        EXPECT_EQ(r.read(*s), r.byDefault) << r.key;
        r.resave(*s);
        const Json disk = onDisk()[r.key];
        EXPECT_EQ(disk, r.byDefault) << r.key;
        EXPECT_EQ(kind(disk), kind(r.byDefault)) << r.key;
    }
    EXPECT_EQ(onDisk().size(), std::size(rows) + 1); // and macID
    EXPECT_EQ(AppSettings::defaultBg, 1.0);
    EXPECT_EQ(AppSettings::defaultCard, 0.29);

    Json others = Json::object();
    for (const SettingRow& r : rows)
        others[r.key] = r.other;
    auto read = load(others);
    for (const SettingRow& r : rows)
        EXPECT_EQ(r.read(*read), r.other) << r.key; // read back under the same key
}

TEST_F(SettingsTest, NumberReadingRules)
{
    const struct {
        Json stored;
        std::int64_t maxAttempts;
    } integers[] = {
        {5.0, 5},   {5, 5}, {2.5, 3}, {"5", 3}, {Json::array({5}), 3}, {Json::object(), 3},
        {1e300, 3},
    };
    for (const auto& c : integers)
        EXPECT_EQ(load({{"maxAttempts", c.stored}})->maxAttempts.get(), c.maxAttempts) << c.stored;

    const struct {
        Json stored;
        double scanWindow;
    } reals[] = {{10, 10.0}, {7.5, 7.5}, {"7.5", 10.0}, {9007199254740993LL, 10.0}};
    for (const auto& c : reals)
        EXPECT_EQ(load({{"scanWindow", c.stored}})->scanWindow.get(), c.scanWindow) << c.stored;
}

TEST_F(SettingsTest, TruthReadingRules)
{
    const struct {
        Json stored;
        bool paused, nearUnlock, sounds;
    } cases[] = {
        {2, true, false, true},       {1, true, true, true},
        {0, false, false, false},     {true, true, true, true},
        {false, false, false, false}, {"YES", true, false, true},
        {"1", true, false, true},     {"no", false, false, true},
        {0.5, true, false, true},     {Json::array(), false, false, true},
    };
    for (const auto& c : cases) {
        auto s = load({{"paused", c.stored}, {"nearUnlock", c.stored}, {"sounds", c.stored}});
        EXPECT_EQ(s->paused.get(), c.paused) << c.stored;
        EXPECT_EQ(s->nearUnlock.get(), c.nearUnlock) << c.stored;
        EXPECT_EQ(s->sounds.get(), c.sounds) << c.stored;
    }
}

TEST_F(SettingsTest, ModeText)
{
    const struct {
        Json stored;
        UnlockMode mode;
    } cases[] = {{"near", UnlockMode::near},
                 {"camera", UnlockMode::camera},
                 {"Camera", UnlockMode::both},
                 {"auto", UnlockMode::both},
                 {3, UnlockMode::both}};
    for (const auto& c : cases)
        EXPECT_EQ(load({{"mode", c.stored}})->mode.get(), c.mode) << c.stored;
    // A stored near with nearUnlock off stays so until the mode is next assigned.
    auto s = load({{"mode", "near"}});
    EXPECT_FALSE(s->nearUnlock.get());
}

TEST_F(SettingsTest, PaletteAndAccentLists)
{
    const Json nine = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
    auto s = load({{"palette", nine}});
    EXPECT_EQ(s->palette.get(),
              (AnimPalette{{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}, false}));
    EXPECT_EQ(animPalette, s->palette.get());

    Json ten = nine;
    ten.push_back(0.5);
    EXPECT_FALSE(load({{"palette", ten}})->palette.get().shimmer);
    ten[9] = 0.6;
    EXPECT_TRUE(load({{"palette", ten}})->palette.get().shimmer);
    ten.push_back(7); // an eleventh is ignored
    EXPECT_TRUE(load({{"palette", ten}})->palette.get().shimmer);

    const Json eight = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
    EXPECT_EQ(load({{"palette", eight}})->palette.get(), AnimPalette::classic);
    Json withText = nine;
    withText[4] = "x";
    EXPECT_EQ(load({{"palette", withText}})->palette.get(), AnimPalette::classic);

    EXPECT_EQ(load({{"accentRGB", {0.3, 0.4}}})->accentRGB.get(), (std::vector{0.3, 0.4}));
    EXPECT_EQ(load({{"accentRGB", Json::array()}})->accentRGB.get(), std::vector<double>{});
    EXPECT_EQ(load({{"accentRGB", {0.3, "x", 1}}})->accentRGB.get(),
              (std::vector{0.04, 0.52, 1.0}));
}

TEST_F(SettingsTest, MacIDRules)
{
    auto lower = load({{"macID", "5a1ce7b0-0001-4f6e-9f0e-5a1ce7b00001"}});
    EXPECT_EQ(lower->macID().text(), "5A1CE7B0-0001-4F6E-9F0E-5A1CE7B00001");
    EXPECT_EQ(onDisk()["macID"], "5a1ce7b0-0001-4f6e-9f0e-5a1ce7b00001"); // not rewritten

    auto bad = load({{"macID", "not-a-uuid"}});
    EXPECT_EQ(onDisk()["macID"], bad->macID().text());
    EXPECT_NE(bad->macID().text(), "not-a-uuid");
}

TEST_F(SettingsTest, NearModeSwitchesNearUnlockOnAfterTheMode)
{
    auto s = load(Json::object());
    std::vector<std::string> seen;
    auto a = s->mode.changed.connect([&](const UnlockMode&) { seen.push_back("mode"); });
    auto b = s->nearUnlock.changed.connect([&](const bool&) { seen.push_back("nearUnlock"); });
    int willChange = 0;
    auto c = s->willChange.connect([&] { ++willChange; });

    s->mode = UnlockMode::near;
    EXPECT_EQ(seen, (std::vector<std::string>{"mode", "nearUnlock"}));
    EXPECT_EQ(willChange, 2);
    EXPECT_EQ(onDisk()["mode"], "near");
    EXPECT_EQ(onDisk()["nearUnlock"], true);

    seen.clear();
    s->mode = UnlockMode::near; // nearUnlock already on: the mode only
    EXPECT_EQ(seen, (std::vector<std::string>{"mode"}));
    s->mode = UnlockMode::camera;
    EXPECT_TRUE(s->nearUnlock.get());
    a.disconnect();
    b.disconnect();
    c.disconnect();
}

TEST_F(SettingsTest, EveryAssignmentSavesWithItsStoredType)
{
    auto s = load(Json::object());
    s->scanWindow = 10.0;
    s->maxAttempts = 4;
    s->sounds = true;
    s->accentRGB = {0.5};
    s->palette = AnimPalette::presets().back().second;
    const Json disk = onDisk();
    EXPECT_TRUE(disk["scanWindow"].is_number_float());
    EXPECT_TRUE(disk["maxAttempts"].is_number_integer());
    EXPECT_TRUE(disk["sounds"].is_boolean());
    EXPECT_EQ(disk["accentRGB"], Json({0.5}));
    EXPECT_EQ(disk["palette"].size(), 10u);
    EXPECT_EQ(disk["palette"][9], 1.0);
    EXPECT_TRUE(animPalette.shimmer);
}

TEST_F(SettingsTest, ThemeAssignmentAppliesEveryTime)
{
    std::vector<std::int64_t> applied;
    const ThemeSpy spy([&](std::int64_t m) { applied.push_back(m); });
    auto s = load(Json::object());
    EXPECT_TRUE(applied.empty()); // creation does not apply
    s->theme = 2;
    s->theme = 2;
    EXPECT_EQ(applied, (std::vector<std::int64_t>{2, 2}));
}

// Whoever redraws on a theme change must find the new theme already saved and applied.
TEST_F(SettingsTest, ThemeSubscribersFindTheThemeSavedAndApplied)
{
    std::int64_t applied = -1;
    const ThemeSpy spy([&](std::int64_t m) { applied = m; });
    auto s = load(Json::object());
    std::vector<std::pair<std::int64_t, Json>> seen;
    auto sub = s->theme.changed.connect(
        [&](const std::int64_t&) { seen.emplace_back(applied, onDisk()["theme"]); });
    s->theme = 2;
    s->theme = 1;
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, Json>>{{2, 2}, {1, 1}}));
    sub.disconnect();
}

TEST(AutoScanChoices, FourteenInOrder)
{
    const auto choices = autoScanChoices();
    ASSERT_EQ(choices.size(), 14u);
    EXPECT_EQ(choices.front(), (std::pair<std::int64_t, std::string>{0, "Выкл"}));
    EXPECT_EQ(choices[4].first, 60);
    EXPECT_EQ(choices.back().first, -1);
}

TEST(UnlockModeText, ExactRawValuesOnly)
{
    EXPECT_EQ(UnlockModes::fromRaw("phone"), UnlockMode::phone);
    EXPECT_EQ(UnlockModes::fromRaw("Phone"), std::nullopt);
    EXPECT_TRUE(UnlockModes::usesCamera(UnlockMode::both));
    EXPECT_FALSE(UnlockModes::usesCamera(UnlockMode::near));
    EXPECT_FALSE(UnlockModes::usesPhone(UnlockMode::near));
    EXPECT_TRUE(UnlockModes::usesPhone(UnlockMode::phone));
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsReportedOnceWithWhereItWasKept)
{
    dir.write("defaults.json", "{ broken");
    UserDefaults d(path);
    std::vector<std::string> logged;
    AppSettings s(d, [&](const std::string& line) { logged.push_back(line); });
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(path + ".broken"), std::string::npos) << logged[0];
    EXPECT_EQ(dir.read("defaults.json.broken"), "{ broken");
    // The fresh file holds the new identity; the kept one is untouched.
    EXPECT_EQ(onDisk()["macID"].get<std::string>(), s.macID().text());
}

// A hard-link backup of the settings file keeps every setting and the computer's identity,
// which paired phones know it by.
TEST_F(SettingsTest, ASettingsFileWithASecondNameKeepsTheComputersIdentity)
{
    const std::string id = "5A1CE7B0-0001-4F6E-9F0E-5A1CE7B00001";
    dir.write("defaults.json", Json{{"macID", id}, {"maxAttempts", 5}}.dump());
    ASSERT_EQ(::link(path.c_str(), dir.file("defaults.json.bak").c_str()), 0);
    UserDefaults d(path);
    AppSettings s(d);
    EXPECT_EQ(s.macID().text(), id);
    EXPECT_EQ(s.maxAttempts.get(), 5);
    EXPECT_FALSE(std::filesystem::exists(path + ".broken"));
}

TEST_F(SettingsTest, AFailedWriteIsLoggedOnce)
{
    // /proc takes no new folder, not even from root: every write fails.
    UserDefaults d(std::string("/proc/self/kestran-test/defaults.json"));
    std::vector<std::string> logged;
    AppSettings s(d, [&](const std::string& line) { logged.push_back(line); });
    s.sounds = false;
    s.sounds = true;
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("/proc/self/kestran-test/defaults.json"), std::string::npos);
    EXPECT_TRUE(s.sounds.get());
}

} // namespace
