#include "app/app_settings.h"
#include "app/desktop_shortcut.h"
#include "platform/defaults/user_defaults.h"
#include "settingsui/appearance_tab.h"
#include "settingsui/overview_world.h"
#include "settingsui/segmented_picker.h"
#include "settingsui/settings_switch.h"
#include "settingsui/settings_view.h"
#include "support/fake_desktop_shell.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace kestran {
namespace {

namespace fs = std::filesystem;

class AppearanceTabTest : public ::testing::Test {
protected:
    AppearanceTabTest() : defaults(dir.filePath("defaults.json").toStdString()), settings(defaults)
    {
        shell.folder = dir.filePath("Desktop").toStdString();
        fs::create_directories(*shell.folder);
    }

    template <class W> W* child(const QWidget& tab, const char* name)
    {
        W* w = tab.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::string text(const QWidget& tab, const char* name)
    {
        return child<QLabel>(tab, name)->text().toStdString();
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    AppSettings settings;
    FakeDesktopShell shell;
    DesktopShortcut shortcut{shell};
    OverviewWorld world{settings, defaults}; // the window opens on the overview
};

TEST(AppearancePercent, WholePercentHalvesAwayFromZeroAndOddValuesClamped)
{
    const struct {
        double value;
        const char* shown;
    } cases[] = {
        {0, "0%"},
        {0.29, "29%"},
        {0.125, "13%"},
        {0.005, "1%"},
        {0.5, "50%"},
        {1, "100%"},
        {-0.3, "0%"},
        {1e300, "100%"},
        {std::numeric_limits<double>::quiet_NaN(), "0%"},
        {-1e300, "0%"},
        {std::numeric_limits<double>::infinity(), "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppearanceTab::percentText(c.value).toStdString(), c.shown) << c.value;
}

TEST_F(AppearanceTabTest, DefaultsShowAutoThemeAnOpaqueWindowTwentyNinePercentAndAutoCaption)
{
    AppearanceTab tab(settings, shortcut);
    EXPECT_EQ(child<SegmentedPicker>(tab, "theme")->value(), 0);
    EXPECT_EQ(child<SegmentedPicker>(tab, "theme")->segment(0)->text().toStdString(), "Авто");
    EXPECT_EQ(text(tab, "backgroundPercent"), "100%");
    EXPECT_EQ(text(tab, "cardsPercent"), "29%");
    EXPECT_EQ(child<SegmentedPicker>(tab, "textTone")->value(), 0);
    EXPECT_EQ(text(tab, "textToneCaption"), "Авто: тёмный текст в светлой теме, белый — в тёмной.");
    EXPECT_FALSE(child<SettingsSwitch>(tab, "shortcut")->isOn());
    EXPECT_TRUE(child<QLabel>(tab, "shortcutError")->isHidden());
    EXPECT_TRUE(child<QLabel>(tab, "bothHidden")->isHidden());
}

TEST_F(AppearanceTabTest, ControlsWriteTheirSettings)
{
    AppearanceTab tab(settings, shortcut);
    child<SegmentedPicker>(tab, "theme")->segment(2)->click();
    EXPECT_EQ(settings.theme, 2);
    child<QSlider>(tab, "cards")->setValue(50);
    EXPECT_DOUBLE_EQ(settings.cardOpacity, 0.5);
    EXPECT_EQ(text(tab, "cardsPercent"), "50%");
    child<QAbstractButton>(tab, "swatch3")->click();
    EXPECT_EQ(settings.accentIndex, 3);
    // A value set elsewhere moves the control too.
    settings.bgOpacity = 0.125;
    EXPECT_EQ(child<QSlider>(tab, "background")->value(), 13);
    EXPECT_EQ(text(tab, "backgroundPercent"), "13%");
}

// One arrow key moves a transparency one percent, as its label shows; Page Up and Down ten.
TEST_F(AppearanceTabTest, ArrowKeysMoveOnePercentAndPageKeysTen)
{
    AppearanceTab tab(settings, shortcut, true);
    auto* slider = child<QSlider>(tab, "cards");
    settings.cardOpacity = 0.29;
    const struct {
        Qt::Key key;
        const char* shown;
    } presses[] = {{Qt::Key_Right, "30%"},
                   {Qt::Key_Left, "29%"},
                   {Qt::Key_PageUp, "39%"},
                   {Qt::Key_PageDown, "29%"},
                   {Qt::Key_Up, "30%"}};
    for (const auto& p : presses) {
        QTest::keyClick(slider, p.key);
        EXPECT_EQ(text(tab, "cardsPercent"), p.shown);
    }
    EXPECT_DOUBLE_EQ(settings.cardOpacity, 0.3);
}

// A see-through window needs a compositor: without one its slider is off, with a line saying why.
TEST_F(AppearanceTabTest, WindowBackgroundSliderNeedsACompositor)
{
    for (bool compositing : {false, true}) {
        AppearanceTab tab(settings, shortcut, compositing);
        EXPECT_EQ(child<QSlider>(tab, "background")->isEnabled(), compositing);
        EXPECT_TRUE(child<QSlider>(tab, "cards")->isEnabled());
        auto* line = tab.findChild<QLabel*>("needsCompositor");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(!line->isHidden(), !compositing);
        EXPECT_EQ(line->text().toStdString(), "Для прозрачного фона окна нужен композитный "
                                              "менеджер рабочего стола; сейчас он не запущен.");
    }
}

TEST_F(AppearanceTabTest, ToneCaptionNamesTheBaseTheWindowTakes)
{
    SettingsView view(settings);
    view.select(SettingsSection::appearance);
    auto* tab = dynamic_cast<AppearanceTab*>(view.tab());
    ASSERT_NE(tab, nullptr);
    const std::string dark = "Плашки и фон сами становятся тёмными, чтобы текст всегда читался — "
                             "при любой прозрачности.";
    const std::string light = "Плашки и фон сами становятся светлыми, чтобы текст всегда читался "
                              "— при любой прозрачности.";
    for (auto [tone, caption] : {std::pair{1, dark}, {2, dark}, {3, light}}) {
        child<SegmentedPicker>(*tab, "textTone")->segment(tone)->click();
        EXPECT_EQ(settings.textTone, tone);
        EXPECT_EQ(text(*tab, "textToneCaption"), caption) << tone;
    }
}

TEST_F(AppearanceTabTest, CustomAccentStoresOpaqueSrgbThenTheCustomIndex)
{
    AppearanceTab tab(settings, shortcut);
    settings.accentIndex = 4;
    std::vector<std::string> order;
    ScopedConnection a = settings.accentRGB.changed.connect(
        [&](const std::vector<double>&) { order.push_back("accentRGB"); });
    ScopedConnection b = settings.accentIndex.changed.connect(
        [&](const std::int64_t&) { order.push_back("index"); });

    tab.pickCustomAccent(QColor::fromRgbF(1.0f, 0.5f, 0.0f, 0.3f));
    EXPECT_EQ(order, (std::vector<std::string>{"accentRGB", "index"}));
    ASSERT_EQ(settings.accentRGB.get().size(), 3u);
    EXPECT_NEAR(settings.accentRGB.get()[0], 1.0, 1e-4);
    EXPECT_NEAR(settings.accentRGB.get()[1], 0.5, 1e-4);
    EXPECT_NEAR(settings.accentRGB.get()[2], 0.0, 1e-4);
    EXPECT_EQ(settings.accentIndex, -1);
    EXPECT_EQ(Look::make(settings, ColorScheme::light).accent.kind, LookColor::Kind::rgb);
    EXPECT_EQ(tab.customAccent().alphaF(), 1.0f);

    // A cancelled dialog hands back no colour: nothing is written.
    order.clear();
    tab.pickCustomAccent(QColor());
    EXPECT_TRUE(order.empty());
}

TEST_F(AppearanceTabTest, CustomWellShowsTheStoredColourOrTheSystemAccent)
{
    AppearanceTab tab(settings, shortcut);
    settings.accentRGB = std::vector<double>{0.2, 0.4};
    EXPECT_EQ(tab.customAccent(), systemAccentColor());
    settings.accentRGB = std::vector<double>{0.2, 0.4, 0.6};
    settings.accentIndex = 2; // a preset chosen later: the well keeps the custom colour
    EXPECT_NEAR(tab.customAccent().blueF(), 0.6, 1e-4);
}

TEST_F(AppearanceTabTest, ResetRestoresDefaultsKeepsCustomColourAndMakesTheShortcut)
{
    settings.theme = 2;
    settings.bgOpacity = 0.8;
    settings.cardOpacity = 1.0;
    settings.textTone = 3;
    settings.accentRGB = std::vector<double>{0.1, 0.2, 0.3};
    settings.accentIndex = -1;
    settings.showMenuBarIcon = false;
    settings.showInDock = false;
    AppearanceTab tab(settings, shortcut);
    EXPECT_FALSE(child<QLabel>(tab, "bothHidden")->isHidden());

    child<QAbstractButton>(tab, "reset")->click();
    EXPECT_EQ(settings.theme, 0);
    EXPECT_EQ(settings.bgOpacity, 1.0);
    EXPECT_EQ(settings.cardOpacity, 0.29);
    EXPECT_EQ(settings.textTone, 0);
    EXPECT_EQ(settings.accentIndex, 0);
    EXPECT_TRUE(settings.showMenuBarIcon);
    EXPECT_TRUE(settings.showInDock);
    EXPECT_EQ(settings.accentRGB.get(), (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_TRUE(shortcut.exists());
    EXPECT_TRUE(child<SettingsSwitch>(tab, "shortcut")->isOn());
    EXPECT_TRUE(child<QLabel>(tab, "bothHidden")->isHidden());
    EXPECT_EQ(defaults.objectForKey("theme"), UserDefaults::Value(0)); // saved at once
}

TEST_F(AppearanceTabTest, BothIconsOffShowsTheNoteUntilOneIsBack)
{
    AppearanceTab tab(settings, shortcut);
    child<SettingsSwitch>(tab, "menuBarIcon")->button()->click();
    EXPECT_TRUE(child<QLabel>(tab, "bothHidden")->isHidden());
    child<SettingsSwitch>(tab, "dockIcon")->button()->click();
    EXPECT_FALSE(settings.showInDock);
    EXPECT_FALSE(child<QLabel>(tab, "bothHidden")->isHidden());
    settings.showMenuBarIcon = true;
    EXPECT_TRUE(child<QLabel>(tab, "bothHidden")->isHidden());
}

TEST_F(AppearanceTabTest, FailedShortcutSpringsBackWithItsError)
{
    std::ofstream(fs::path(*shell.folder) / DesktopShortcut::kFileName) << "[Desktop Entry]\n";
    AppearanceTab tab(settings, shortcut);
    auto* toggle = child<SettingsSwitch>(tab, "shortcut");
    toggle->button()->click();
    EXPECT_FALSE(toggle->isOn());
    const std::string error = text(tab, "shortcutError");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::optional<std::string>(error), shortcut.create());
    EXPECT_FALSE(child<QLabel>(tab, "shortcutError")->isHidden());
}

TEST_F(AppearanceTabTest, ShortcutToggleFollowsTheDiskEachTimeTheTabShows)
{
    AppearanceTab tab(settings, shortcut);
    auto* toggle = child<SettingsSwitch>(tab, "shortcut");
    toggle->button()->click();
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(shortcut.exists());

    fs::remove(fs::path(*shell.folder) / DesktopShortcut::kFileName); // deleted outside
    tab.show();
    EXPECT_FALSE(toggle->isOn());
    tab.hide();
    toggle->button()->click();
    toggle->button()->click(); // off again: removes ours
    EXPECT_FALSE(shortcut.exists());
    EXPECT_FALSE(toggle->isOn());
}

} // namespace
} // namespace kestran
