// The mouse wheel over a control scrolls the page, focused or not.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "platform/defaults/user_defaults.h"
#include "settingsui/overview_world.h"
#include "settingsui/settings_view.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kestran {
namespace {

class WheelTest : public ::testing::Test {
protected:
    WheelTest() : defaults(dir.filePath("defaults.json").toStdString()), settings(defaults)
    {
        Lang::use("ru");
        settings.headChallenge = true; // every control of the camera card is on show
    }
    ~WheelTest() override { Lang::use("en"); }

    std::string settingsFile() const
    {
        std::ifstream in(dir.filePath("defaults.json").toStdString(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // One notch of a real mouse wheel over the middle of `target`, delivered as the window
    // system delivers it: to the widget under the pointer, then up to whoever takes it.
    static void wheel(QWidget* target, int notches)
    {
        const QPointF local = QRectF(target->rect()).center();
        QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(target, &event);
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    AppSettings settings;
    OverviewWorld world{settings, defaults};
};

struct WheelCase {
    SettingsSection section;
    const char* control; // object name; empty: every pop-up picker of the tab
    bool scrolled;
};

TEST_F(WheelTest, ScrollsThePageOverAControlWithoutFocusAndChangesNoSetting)
{
    const WheelCase cases[] = {
        {SettingsSection::overview, "mode", true},
        {SettingsSection::overview, "language", true},
        {SettingsSection::overview, "match", true},
        {SettingsSection::appearance, "background", true},
        {SettingsSection::appearance, "cards", true},
        {SettingsSection::search, "", false},
    };
    QWidget window;
    auto* view = new SettingsView(settings, &window);
    window.show();
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.control);
        view->select(c.section);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::vector<QWidget*> controls;
        if (*c.control)
            controls.push_back(view->tab()->findChild<QWidget*>(c.control));
        else
            for (QComboBox* combo : view->tab()->findChildren<QComboBox*>())
                controls.push_back(combo);
        ASSERT_FALSE(controls.empty());
        auto* area = view->findChild<QScrollArea*>();
        ASSERT_EQ(area != nullptr, c.scrolled);
        for (QWidget* control : controls) {
            ASSERT_NE(control, nullptr);
            const std::string before = settingsFile();
            const std::string language = Lang::code();
            const UnlockMode mode = settings.mode;
            const double match = settings.matchStrictness;
            const auto attempts = settings.maxAttempts.get();
            int scroll = 0;
            int notches = -1; // towards the end of the page, or back from it
            if (area) {
                area->ensureWidgetVisible(control);
                QScrollBar* bar = area->verticalScrollBar();
                ASSERT_GT(bar->maximum(), 0);
                if (bar->value() == bar->maximum())
                    notches = 1;
                scroll = bar->value();
            }
            wheel(control, notches);
            wheel(control, notches);
            QCoreApplication::processEvents();
            if (area) {
                EXPECT_NE(area->verticalScrollBar()->value(), scroll) << "the page did not scroll";
            }
            EXPECT_EQ(settingsFile(), before);
            EXPECT_EQ(Lang::code(), language);
            EXPECT_EQ(settings.mode.get(), mode);
            EXPECT_EQ(settings.matchStrictness.get(), match);
            EXPECT_EQ(settings.maxAttempts.get(), attempts);
        }
    }
}

// A click gives a control focus; the wheel after it still scrolls the page and changes nothing,
// while the keys still change the control.
TEST_F(WheelTest, AFocusedControlLeavesTheWheelToThePage)
{
    QWidget window;
    auto* view = new SettingsView(settings, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* area = view->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    for (const char* name : {"mode", "language", "match"}) {
        SCOPED_TRACE(name);
        auto* control = view->tab()->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr);
        area->ensureWidgetVisible(control);
        QApplication::setActiveWindow(&window);
        QTest::mouseClick(control, Qt::LeftButton);
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->showPopup();
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        }
        ASSERT_TRUE(control->hasFocus());
        const std::string before = settingsFile();
        const std::string language = Lang::code();
        const UnlockMode mode = settings.mode;
        const bool near = settings.nearUnlock;
        const double match = settings.matchStrictness;
        QScrollBar* bar = area->verticalScrollBar();
        const int notches = bar->value() == bar->maximum() ? 1 : -1;
        const int scroll = bar->value();
        for (int i = 0; i < 3; ++i)
            wheel(control, notches);
        QCoreApplication::processEvents();
        EXPECT_NE(bar->value(), scroll) << "the page did not scroll";
        EXPECT_EQ(settingsFile(), before);
        EXPECT_EQ(Lang::code(), language);
        EXPECT_EQ(settings.mode.get(), mode);
        EXPECT_EQ(settings.nearUnlock.get(), near);
        EXPECT_EQ(settings.matchStrictness.get(), match);
    }
    auto* match = view->tab()->findChild<QSlider*>("match");
    match->setFocus(Qt::TabFocusReason);
    const double before = settings.matchStrictness;
    QTest::keyClick(match, Qt::Key_Right);
    EXPECT_NE(settings.matchStrictness.get(), before);
}

// Every change of the unlock method the user picks shows in the log; a pick of the same one
// writes nothing.
TEST_F(WheelTest, PickingAnUnlockMethodIsLogged)
{
    settings.mode = UnlockMode::camera;
    QWidget window;
    auto* view = new SettingsView(settings, &window);
    window.show();
    auto* mode = view->tab()->findChild<QComboBox*>("mode");
    ASSERT_NE(mode, nullptr);
    world.newLog();
    const auto pick = [&](UnlockMode m) {
        const auto index =
            std::find(UnlockModes::allCases.begin(), UnlockModes::allCases.end(), m) -
            UnlockModes::allCases.begin();
        mode->setCurrentIndex(int(index));
        mode->activated(int(index));
    };
    pick(UnlockMode::near);
    EXPECT_EQ(settings.mode.get(), UnlockMode::near);
    EXPECT_EQ(world.newLog(), std::vector<std::string>{"РЕЖИМ: выбран «" +
                                                       UnlockModes::title(UnlockMode::near) + "»"});
    pick(UnlockMode::near);
    EXPECT_EQ(world.newLog(), std::vector<std::string>{});
    pick(UnlockMode::both);
    EXPECT_EQ(world.newLog(), std::vector<std::string>{"РЕЖИМ: выбран «" +
                                                       UnlockModes::title(UnlockMode::both) + "»"});
}

} // namespace
} // namespace kestran
