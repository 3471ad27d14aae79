// Keyboard users see where they are: Tab reaches every control of the window, the one with focus
// is ringed in the accent colour, and Space or Enter uses it.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "fake_keychain.h"
#include "platform/defaults/user_defaults.h"
#include "settingsui/focus_ring.h"
#include "settingsui/overview_world.h"
#include "settingsui/segmented_picker.h"
#include "settingsui/settings_switch.h"
#include "settingsui/settings_view.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace kestran {
namespace {

const QColor kAccent(255, 0, 153); // a colour no control has of its own

class KeyboardFocus : public ::testing::Test {
protected:
    KeyboardFocus() : defaults(dir.filePath("defaults.json").toStdString()), settings(defaults)
    {
        Lang::use("en");
        settings.accentIndex = -1;
        settings.accentRGB = std::vector<double>{1.0, 0.0, 0.6};
        settings.headChallenge = true; // the turn picker shows
        view = new SettingsView(settings, &window);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    // The pixels of the accent's hue in `image` (the style's rings darken it a little).
    static int accentPixels(const QImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y).toHsv();
                n += std::abs(c.hue() - kAccent.hue()) < 12 && c.saturation() > 150 &&
                     c.value() > 120;
            }
        return n;
    }

    // What takes focus from Tab presses, once round the window.
    std::vector<QWidget*> tabRound()
    {
        std::vector<QWidget*> seen;
        view->sidebarButtons()[0]->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 400; ++i) {
            QWidget* now = QApplication::focusWidget();
            if (!seen.empty() && now == seen.front())
                break;
            seen.push_back(now);
            QTest::keyClick(now, Qt::Key_Tab);
        }
        return seen;
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    AppSettings settings;
    OverviewWorld world{settings, defaults};
    QWidget window;
    SettingsView* view = nullptr;
};

// The controls a user acts on: buttons of every kind, pickers and sliders.
std::vector<QWidget*> controls(QWidget& root)
{
    std::vector<QWidget*> found;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || !w->isEnabled())
            continue;
        const bool tile = w->objectName().startsWith("tile");
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QSlider*>(w) || tile)
            found.push_back(w);
    }
    return found;
}

TEST_F(KeyboardFocus, TabReachesEveryControlAndRingsItInTheAccentColour)
{
    for (SettingsSection section : {SettingsSection::overview, SettingsSection::search,
                                    SettingsSection::appearance, SettingsSection::animation}) {
        SCOPED_TRACE(SettingsSections::rawValue(section));
        view->select(section);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const std::vector<QWidget*> round = tabRound();
        const std::set<QWidget*> reached(round.begin(), round.end());
        for (QWidget* control : controls(*view)) {
            const std::string name =
                std::string(control->metaObject()->className()) + " " +
                control->objectName().toStdString() + " " +
                (qobject_cast<QAbstractButton*>(control)
                     ? qobject_cast<QAbstractButton*>(control)->text().toStdString()
                     : "");
            // A segmented picker is one stop of the round, as radio buttons are: the arrows
            // move between its segments.
            auto* picker = dynamic_cast<SegmentedPicker*>(control->parentWidget());
            const bool inRound =
                reached.count(control) ||
                (picker && std::any_of(round.begin(), round.end(), [picker](QWidget* w) {
                     return w->parentWidget() == picker;
                 }));
            EXPECT_TRUE(inRound) << name << " is out of the Tab round";
            control->setFocus(Qt::TabFocusReason);
            const QImage focused = control->grab().toImage();
            control->clearFocus();
            const QImage plain = control->grab().toImage();
            EXPECT_NE(focused, plain) << name << " looks the same with focus";
            // The selected sidebar entry is filled with the accent: its ring stands apart by a gap.
            if (control != view->sidebarButtons()[std::size_t(section)])
                EXPECT_GT(accentPixels(focused), accentPixels(plain) + 8)
                    << name << " shows no ring";
        }
    }
}

// The window gives its first control the focus as it opens: no ring shows there until a key is
// pressed, and a mouse press takes the rings away again.
TEST_F(KeyboardFocus, TheRingShowsOnlyOnceTheKeyboardIsUsed)
{
    SidebarButton* second = view->sidebarButtons()[1];
    auto ringed = [&] {
        second->setFocus(Qt::ActiveWindowFocusReason);
        const QImage focused = second->grab().toImage();
        second->clearFocus();
        return accentPixels(focused) > accentPixels(second->grab().toImage()) + 8;
    };
    EXPECT_FALSE(ringed()) << "a ring before any key";
    QTest::keyClick(&window, Qt::Key_Shift);
    EXPECT_TRUE(ringed());
    QTest::mousePress(view->tab(), Qt::LeftButton);
    QTest::mouseRelease(view->tab(), Qt::LeftButton);
    EXPECT_FALSE(ringed()) << "a ring after the mouse";
    QWidget another;
    another.show(); // a window opening
    QTest::keyClick(&window, Qt::Key_Tab);
    another.hide();
    EXPECT_TRUE(ringed());
    another.show();
    EXPECT_FALSE(ringed()) << "a ring in a window just opened";
}

TEST_F(KeyboardFocus, ArrowsMoveAlongASegmentedPickerAndSpacePicks)
{
    auto* turn = view->tab()->findChild<SegmentedPicker*>("turn");
    ASSERT_NE(turn, nullptr);
    QAbstractButton* normal = turn->segment(100);
    normal->setFocus(Qt::TabFocusReason);
    QTest::keyClick(normal, Qt::Key_Right);
    ASSERT_TRUE(turn->segment(130)->hasFocus());
    QTest::keyClick(turn->segment(130), Qt::Key_Space);
    EXPECT_EQ(settings.turnStrictness.get(), 1.3);
    QTest::keyClick(turn->segment(130), Qt::Key_Left);
    ASSERT_TRUE(normal->hasFocus());
    QTest::keyClick(normal, Qt::Key_Enter);
    EXPECT_EQ(settings.turnStrictness.get(), 1.0);
}

// Every picker of the window, the values of its segments and the setting it writes.
struct PickerCase {
    SettingsSection section;
    const char* name;
    std::vector<std::int64_t> values;
    std::function<std::int64_t(const AppSettings&)> stored;
};

std::vector<PickerCase> pickers()
{
    return {
        {SettingsSection::overview,
         "turn",
         {75, 100, 130},
         [](const AppSettings& s) { return std::llround(s.turnStrictness.get() * 100); }},
        {SettingsSection::overview,
         "distance",
         {-60, -72, -82},
         [](const AppSettings& s) { return s.nearRSSI.get(); }},
        {SettingsSection::appearance,
         "theme",
         {0, 1, 2},
         [](const AppSettings& s) { return s.theme.get(); }},
        {SettingsSection::appearance,
         "textTone",
         {0, 1, 2, 3},
         [](const AppSettings& s) { return s.textTone.get(); }},
    };
}

// Each segment of each picker, reached with the arrows and chosen with Space or Enter, three
// rounds in a row; a press on the segment already chosen keeps it.
TEST_F(KeyboardFocus, EverySegmentIsChosenByKeyboardAnyNumberOfTimes)
{
    for (const PickerCase& c : pickers()) {
        SCOPED_TRACE(c.name);
        view->select(c.section);
        auto* picker = view->tab()->findChild<SegmentedPicker*>(c.name);
        ASSERT_NE(picker, nullptr);
        picker->segment(c.values[0])->setFocus(Qt::TabFocusReason);
        std::size_t at = 0;
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Enter, Qt::Key_Return})
            for (std::size_t i = 0; i < c.values.size(); ++i)
                for (int twice = 0; twice < 2; ++twice) {
                    for (; at < i; ++at)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
                    for (; at > i; --at)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
                    ASSERT_EQ(QApplication::focusWidget(), picker->segment(c.values[i]));
                    QTest::keyClick(QApplication::focusWidget(), key);
                    EXPECT_EQ(picker->value(), c.values[i]) << key;
                    EXPECT_EQ(c.stored(settings), c.values[i]) << key;
                }
        // Back to the start for the next rounds' arrows.
        picker->segment(c.values[0])->setFocus(Qt::TabFocusReason);
    }
    settings.theme = 0;
}

// What a screen reader sees and does through AT-SPI: each segment is a radio button, checked
// while chosen, whose press action chooses it, three rounds in a row.
TEST_F(KeyboardFocus, EverySegmentIsChosenByTheAccessibilityPressAction)
{
    for (const PickerCase& c : pickers()) {
        SCOPED_TRACE(c.name);
        view->select(c.section);
        auto* picker = view->tab()->findChild<SegmentedPicker*>(c.name);
        ASSERT_NE(picker, nullptr);
        for (int round = 0; round < 3; ++round)
            for (std::int64_t value : c.values) {
                QAccessibleInterface* segment =
                    QAccessible::queryAccessibleInterface(picker->segment(value));
                ASSERT_NE(segment, nullptr);
                EXPECT_EQ(segment->role(), QAccessible::RadioButton);
                EXPECT_EQ(segment->text(QAccessible::Name), picker->segment(value)->text());
                QAccessibleActionInterface* actions = segment->actionInterface();
                ASSERT_NE(actions, nullptr);
                ASSERT_TRUE(
                    actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
                actions->doAction(QAccessibleActionInterface::pressAction());
                EXPECT_EQ(picker->value(), value) << round;
                EXPECT_EQ(c.stored(settings), value) << round;
                for (std::int64_t other : c.values)
                    EXPECT_EQ(QAccessible::queryAccessibleInterface(picker->segment(other))
                                  ->state()
                                  .checked,
                              other == value)
                        << other;
            }
    }
    settings.theme = 0;
}

TEST_F(KeyboardFocus, SpaceAndEnterUseTheFocusedControl)
{
    auto* power = view->tab()->findChild<SettingsSwitch*>("power")->button();
    power->setFocus(Qt::TabFocusReason);
    QTest::keyClick(power, Qt::Key_Space);
    EXPECT_TRUE(settings.paused.get());
    QTest::keyClick(power, Qt::Key_Return);
    EXPECT_FALSE(settings.paused.get());

    view->sidebarButtons()[6]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->sidebarButtons()[6], Qt::Key_Enter);
    EXPECT_EQ(view->section(), SettingsSection::animation);
    for (auto [key, raw] : {std::pair{Qt::Key_Space, 2}, std::pair{Qt::Key_Return, 5}}) {
        auto* tile = view->tab()->findChild<QWidget*>(QString("tile%1").arg(raw));
        ASSERT_NE(tile, nullptr);
        tile->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(tile->hasFocus());
        QTest::keyClick(tile, key);
        EXPECT_EQ(settings.animationStyle.get(), raw);
    }
    auto* preset = view->tab()->findChild<QAbstractButton*>("preset2");
    preset->setFocus(Qt::TabFocusReason);
    QTest::keyClick(preset, Qt::Key_Enter);
    EXPECT_EQ(settings.palette.get(), AnimPalette::presets().at(2).second);
}

// The keyboard is in use only for the application's watch, and only while it stands: a window
// drawn without one (a test's, the self-test's) shows no ring, whatever was pressed.
TEST(KeyboardWatch, KeysCountOnlyWhileTheWatchStands)
{
    QWidget window;
    window.show();
    QTest::keyClick(&window, Qt::Key_Shift);
    EXPECT_FALSE(keyboardInUse());
    {
        KeyboardWatch watch;
        const Made<KeyboardWatch> made(watch);
        EXPECT_FALSE(keyboardInUse());
        QTest::keyClick(&window, Qt::Key_Shift);
        EXPECT_TRUE(keyboardInUse());
    }
    EXPECT_FALSE(keyboardInUse());
}

} // namespace
} // namespace kestran
