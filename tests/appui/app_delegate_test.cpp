#include "app/app_settings.h"
#include "app/desktop_shortcut.h"
#include "app/ui/app_delegate.h"
#include "app/ui/app_icon.h"
#include "app/ui/attempt_engine.h"
#include "app/ui/settings_window.h"
#include "app/ui/theme_qt.h"
#include "hud/model/anim_style.h"
#include "platform/defaults/user_defaults.h"
#include "support/fake_desktop_shell.h"
#include "support/manual_loop.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace kestran {
namespace {

class FakeEngine final : public AttemptEngine {
public:
    std::string currentState = "Ожидание";
    bool missing = false;
    int starts = 0;
    Signal<> attention;
    Signal<> stateChanged;

    void start() override { ++starts; }
    std::string state() const override { return currentState; }
    bool criticalMissing() const override { return missing; }
    Connection onAttention(std::function<void()> h) override { return attention.connect(h); }
    Connection onStateChange(std::function<void()> h) override { return stateChanged.connect(h); }
};

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest()
        : defaults(dir.filePath("defaults.json").toStdString()), settings(defaults),
          shortcut(shell, [this](const std::string& line) { logged.push_back(line); })
    {
        QDir(dir.path()).mkdir("Desktop");
        shell.folder = dir.filePath("Desktop").toStdString();
    }

    std::unique_ptr<AppDelegate> makeDelegate()
    {
        return std::make_unique<AppDelegate>(AppDelegate::Services{
            .settings = settings,
            .defaults = defaults,
            .shortcut = shortcut,
            .engine = engine,
            .main = loop,
            .log = [this](const std::string& line) { logged.push_back(line); },
            .trayAvailable = [this] { return trayShown; },
            .makeSettingsView =
                [this] {
                    ++viewsBuilt;
                    return new QWidget();
                },
        });
    }

    void launch()
    {
        delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        logged.clear();
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    AppSettings settings;
    FakeDesktopShell shell;
    std::vector<std::string> logged;
    DesktopShortcut shortcut;
    FakeEngine engine;
    ManualLoop loop;
    int viewsBuilt = 0;
    bool trayShown = false;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, StatusLineFollowsPauseAndState)
{
    launch();
    delegate->menuWillOpen();
    EXPECT_EQ(delegate->stateItem()->text().toStdString(), "KESTRAN: Ожидание");
    EXPECT_FALSE(delegate->stateItem()->isEnabled());
    EXPECT_FALSE(delegate->pauseItem()->isChecked());

    settings.paused = true; // kept current while the menu is open
    EXPECT_EQ(delegate->stateItem()->text().toStdString(), "KESTRAN на паузе");
    EXPECT_TRUE(delegate->pauseItem()->isChecked());

    settings.paused = false;
    engine.currentState = "Сканирование…";
    engine.stateChanged();
    EXPECT_EQ(delegate->stateItem()->text().toStdString(), "KESTRAN: Сканирование…");
}

TEST_F(AppDelegateTest, PauseToggleSavesAndLogs)
{
    launch();
    delegate->pauseItem()->trigger();
    EXPECT_TRUE(settings.paused.get());
    EXPECT_TRUE(defaults.boolForKey("paused"));
    EXPECT_TRUE(delegate->pauseItem()->isChecked());

    delegate->togglePause();
    EXPECT_FALSE(settings.paused.get());
    EXPECT_FALSE(delegate->pauseItem()->isChecked());
    EXPECT_EQ(logged, (std::vector<std::string>{"ПАУЗА включена", "ПАУЗА выключена"}));
}

TEST_F(AppDelegateTest, SubscriptionsSkipTheCurrentValueAndDeliverOnTheMainQueue)
{
    launch();
    loop.runUntilIdle();
    EXPECT_TRUE(logged.empty()); // the values at launch are applied without a log line

    settings.showMenuBarIcon = false;
    settings.showInDock = false;
    EXPECT_TRUE(logged.empty());
    loop.runUntilIdle();
    EXPECT_EQ(logged,
              (std::vector<std::string>{"Значок в трее: скрыт", "Значок на панели задач: скрыт"}));

    settings.showInDock = true;
    loop.runUntilIdle();
    EXPECT_EQ(logged.back(), "Значок на панели задач: показан");
}

TEST_F(AppDelegateTest, DockSettingDecidesWhetherTheWindowIsInTheTaskbar)
{
    launch();
    delegate->openSettings();
    auto type = [&] { return delegate->window()->windowFlags() & Qt::WindowType_Mask; };
    EXPECT_EQ(type(), Qt::Window);
    settings.showInDock = false;
    loop.runUntilIdle();
    EXPECT_EQ(type(), Qt::Tool);
    EXPECT_TRUE(delegate->window()->isVisible());
}

TEST_F(AppDelegateTest, LaunchStartsTheCoordinatorAndOpensSettingsOnlyWhenSetupIsMissing)
{
    launch();
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(delegate->window(), nullptr);

    engine.attention();
    ASSERT_NE(delegate->window(), nullptr);
    EXPECT_TRUE(delegate->window()->isVisible());

    engine.missing = true;
    launch();
    ASSERT_NE(delegate->window(), nullptr);
    EXPECT_EQ(delegate->window()->windowTitle().toStdString(), "KESTRAN");
}

TEST_F(AppDelegateTest, OneSettingsWindowRebuiltAfterLanguageChangeAndAfterClosing)
{
    launch();
    delegate->openSettings();
    SettingsWindow* first = delegate->window();
    QWidget* content = first->centralWidget();
    delegate->reopen();
    EXPECT_EQ(delegate->window(), first);
    EXPECT_EQ(viewsBuilt, 1);

    delegate->languageDidChange();
    EXPECT_EQ(delegate->window(), first);
    EXPECT_EQ(viewsBuilt, 2);
    EXPECT_NE(first->centralWidget(), content);
    EXPECT_EQ(first->centralWidget()->size(), QSize(820, 680));

    QPointer<SettingsWindow> closed = first;
    first->close();
    EXPECT_EQ(delegate->window(), first); // let go one main-queue turn later
    loop.runUntilIdle();
    EXPECT_EQ(delegate->window(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());

    delegate->openSettings();
    ASSERT_NE(delegate->window(), nullptr);
    EXPECT_EQ(viewsBuilt, 3);
}

// Opening the settings brings a minimized window back, also without a taskbar entry.
TEST_F(AppDelegateTest, OpeningTheSettingsBringsAMinimizedWindowBack)
{
    for (bool inTaskbar : {true, false}) {
        settings.showInDock = inTaskbar;
        launch();
        delegate->openSettings();
        delegate->window()->showMinimized();
        ASSERT_TRUE(delegate->window()->isMinimized());
        delegate->reopen();
        EXPECT_FALSE(delegate->window()->isMinimized()) << inTaskbar;
        EXPECT_TRUE(delegate->window()->isVisible());
    }
}

// The window with its frame stays within the screen's available area: at 1.5 and 2 times on a
// 1920 by 1080 screen with a panel the content is lower, on a roomy screen it keeps its 680.
// Without a window manager's frame the allowance for one is kept free.
TEST(SettingsWindowPlace, TheWindowFitsTheAvailableArea)
{
    const struct {
        QRect area;
        int contentHeight;
    } cases[] = {
        {QRect(0, 0, 1280, 693), 0},    // 1920×1080 at 1.5×, a 40-pixel panel below
        {QRect(0, 27, 1280, 693), 0},   // the panel above
        {QRect(0, 0, 960, 525), 0},     // at 2×, a 30-pixel panel
        {QRect(0, 0, 1920, 1040), 680}, // 1×
    };
    for (const auto& c : cases) {
        SettingsWindow window(new QLabel("KESTRAN"), true);
        window.setMenuBar(new QMenuBar());
        window.menuBar()->addMenu("KESTRAN");
        window.fitInto(c.area);
        EXPECT_EQ(window.frame(), SettingsWindow::kFrameAllowance);
        const QRect framed = QRect(window.pos(), window.size().grownBy(window.frame()));
        EXPECT_TRUE(c.area.contains(framed)) << c.area.top() << " " << c.area.height();
        if (c.contentHeight)
            EXPECT_EQ(window.centralWidget()->height(), c.contentHeight);
        else
            EXPECT_LT(window.centralWidget()->height(), 680);
    }
}

TEST_F(AppDelegateTest, FirstLaunchOnlyCreatesTheShortcut)
{
    launch();
    EXPECT_TRUE(defaults.boolForKey("shortcutDefaultDone"));
    EXPECT_TRUE(shortcut.exists());

    shortcut.remove();
    launch();
    EXPECT_FALSE(shortcut.exists()); // never again, even after removal
}

// Settings that cannot remember the first launch would otherwise make a shortcut at every launch.
TEST(AppDelegateStart, NoShortcutWhenTheSettingsCannotRememberIt)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("Desktop");
    UserDefaults defaults(std::string("/proc/self/kestran-test/defaults.json")); // never written
    std::vector<std::string> logged;
    const auto log = [&](const std::string& line) { logged.push_back(line); };
    AppSettings settings(defaults, log);
    FakeDesktopShell shell;
    shell.folder = dir.filePath("Desktop").toStdString();
    DesktopShortcut shortcut(shell, log);
    FakeEngine engine;
    ManualLoop loop;
    for (int launch = 0; launch < 2; ++launch) {
        AppDelegate delegate(AppDelegate::Services{
            .settings = settings,
            .defaults = defaults,
            .shortcut = shortcut,
            .engine = engine,
            .main = loop,
            .log = log,
            .trayAvailable = [] { return false; },
            .makeSettingsView = [] { return new QWidget(); },
        });
        delegate.applicationDidFinishLaunching();
        loop.runUntilIdle();
    }
    EXPECT_FALSE(shortcut.exists());
    EXPECT_TRUE(shell.trusted.empty());
}

// The menus of a Linux application: nothing opens the window it stands in, nothing hides on
// Ctrl+H; Ctrl+W closes the settings window and Ctrl+Q quits.
TEST_F(AppDelegateTest, MainMenuItemsAndShortcuts)
{
    launch();
    std::unique_ptr<QMenuBar> bar(AppDelegate::mainMenu(delegate.get()));
    std::vector<std::string> items;
    for (QAction* menu : bar->actions()) {
        items.push_back(menu->text().toStdString());
        for (QAction* a : menu->menu()->actions())
            if (!a->isSeparator())
                items.push_back("  " + a->text().toStdString() + " " +
                                a->shortcut().toString(QKeySequence::PortableText).toStdString());
    }
    EXPECT_EQ(items,
              (std::vector<std::string>{"&Файл", "  Закрыть Ctrl+W", "  Выйти из KESTRAN Ctrl+Q",
                                        "&Правка", "  Вырезать Ctrl+X", "  Скопировать Ctrl+C",
                                        "  Вставить Ctrl+V", "  Выбрать всё Ctrl+A"}));

    delegate->openSettings();
    SettingsWindow* window = delegate->window();
    QApplication::setActiveWindow(window);
    // Alt with a menu's first letter opens it, for the keyboard alone.
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key(QChar(u'П').unicode()), QStringLiteral("п"),
                        Qt::AltModifier);
    const auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions().first()->text().toStdString(), "Вырезать");
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    loop.runUntilIdle();
    EXPECT_EQ(delegate->window(), nullptr);
}

TEST_F(AppDelegateTest, StatusMenuHoldsTheSharedItems)
{
    launch();
    std::unique_ptr<QMenu> menu(delegate->statusMenu());
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0], delegate->stateItem());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text().toStdString(), "Настройки…");
    EXPECT_EQ(actions[3], delegate->pauseItem());
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5]->text().toStdString(), "Выйти из KESTRAN");
    actions[2]->trigger();
    EXPECT_NE(delegate->window(), nullptr);
}

TEST_F(AppDelegateTest, MenuIconStrokesTheGlyphInsideItsMargin)
{
    const QImage icon = AppDelegate::menuIcon(2);
    EXPECT_EQ(icon.size(), QSize(36, 36));
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(18, 18));
    int inked = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x) {
            const QColor c = icon.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            ++inked;
            EXPECT_EQ(c.red() + c.green() + c.blue(), 0);
            EXPECT_TRUE(x >= 2 && x < 34 && y >= 2 && y < 34) << x << "," << y;
        }
    EXPECT_GT(inked, 40);

    animGlyph = AnimGlyph::phone;
    EXPECT_NE(AppDelegate::menuIcon(2), icon);
    animGlyph = AnimGlyph::face;
}

// The tray picture laid on a panel of `panel`: how many of its pixels stand out from it.
int standingOut(const QImage& icon, QColor panel)
{
    QImage onPanel(icon.size(), QImage::Format_RGB32);
    onPanel.fill(panel);
    QPainter(&onPanel).drawImage(0, 0, icon);
    int n = 0;
    for (int y = 0; y < onPanel.height(); ++y)
        for (int x = 0; x < onPanel.width(); ++x) {
            const QColor c = onPanel.pixelColor(x, y);
            n += std::abs(c.lightness() - panel.lightness()) > 128;
        }
    return n;
}

TEST_F(AppDelegateTest, TrayPictureShowsOnABlackAndOnAWhitePanelInBothSchemes)
{
    for (bool dark : {false, true}) {
        const QImage icon = AppDelegate::trayImage(2, dark);
        EXPECT_EQ(icon.size(), QSize(36, 36));
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0); // nothing around the glyph
        EXPECT_GT(standingOut(icon, Qt::black), 60) << dark;
        EXPECT_GT(standingOut(icon, Qt::white), 60) << dark;
    }
}

// The halo keeps its own tone on a panel of the other one: pure white around the light scheme's
// dark outline on a black panel, pure black around the dark scheme's on a white one, not grey.
TEST_F(AppDelegateTest, TheTrayHaloIsNoGreyOnAPanelOfTheOtherTone)
{
    for (bool dark : {false, true}) {
        const QImage icon = AppDelegate::trayImage(2, dark);
        QImage onPanel(icon.size(), QImage::Format_RGB32);
        onPanel.fill(dark ? Qt::white : Qt::black);
        QPainter(&onPanel).drawImage(0, 0, icon);
        int extreme = dark ? 255 : 0;
        for (int y = 0; y < onPanel.height(); ++y)
            for (int x = 0; x < onPanel.width(); ++x) {
                const int l = onPanel.pixelColor(x, y).lightness();
                extreme = dark ? std::min(extreme, l) : std::max(extreme, l);
            }
        EXPECT_EQ(extreme, dark ? 0 : 255) << dark;
    }
}

// The tray menu is no window's: it shows no shortcut that nothing would take.
TEST_F(AppDelegateTest, TrayMenuShowsNoShortcuts)
{
    launch();
    std::unique_ptr<QMenu> menu(delegate->statusMenu());
    for (QAction* a : menu->actions())
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
}

// The settings window carries the program's icon, and its rim shows on a dark window as the dark
// square does on a light one.
TEST(ApplicationIcon, TheWindowCarriesItAndItStandsOutOnDarkAndLight)
{
    SettingsWindow window(new QWidget(), true);
    EXPECT_FALSE(window.windowIcon().isNull());
    const QImage icon = applicationIcon().pixmap(QSize(64, 64)).toImage();
    ASSERT_EQ(icon.size(), QSize(64, 64));
    for (QColor backdrop :
         {QColor::fromRgbF(0.11f, 0.11f, 0.11f), QColor::fromRgbF(0.93f, 0.93f, 0.93f)}) {
        QImage shown(icon.size(), QImage::Format_RGB32);
        shown.fill(backdrop);
        QPainter(&shown).drawImage(0, 0, icon);
        int standing = 0; // edge pixels of the square (its rim) that stand out from the backdrop
        for (int y = 10; y < 54; ++y)
            standing += std::abs(shown.pixelColor(2, y).lightness() - backdrop.lightness()) > 30;
        EXPECT_GT(standing, 30) << backdrop.name().toStdString();
    }
}

QImage iconImage(const QSystemTrayIcon& item)
{
    return item.icon().pixmap(QSize(36, 36)).toImage();
}

TEST_F(AppDelegateTest, TrayItemAtLaunchWhenTheDesktopShowsATray)
{
    trayShown = true;
    settings.showMenuBarIcon = false;
    launch();
    ASSERT_NE(delegate->item(), nullptr);
    EXPECT_FALSE(delegate->item()->isVisible());
    EXPECT_FALSE(delegate->item()->icon().isNull());
    ASSERT_NE(delegate->item()->contextMenu(), nullptr);
    const auto actions = delegate->item()->contextMenu()->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0], delegate->stateItem());
    EXPECT_EQ(actions[0]->text().toStdString(), "KESTRAN: Ожидание");
    EXPECT_EQ(actions[3], delegate->pauseItem());

    settings.showMenuBarIcon = true;
    loop.runUntilIdle();
    EXPECT_TRUE(delegate->item()->isVisible());
    EXPECT_EQ(logged, std::vector<std::string>{"Значок в трее: показан"});
}

// The panel often starts after the application at session start.
TEST_F(AppDelegateTest, TrayThatAppearsLaterStillGetsTheItem)
{
    launch();
    EXPECT_EQ(delegate->item(), nullptr);
    loop.advance(30);
    EXPECT_EQ(delegate->item(), nullptr);
    EXPECT_TRUE(logged.empty());

    trayShown = true;
    loop.advance(2);
    ASSERT_NE(delegate->item(), nullptr);
    EXPECT_TRUE(delegate->item()->isVisible());
    QSystemTrayIcon* item = delegate->item();
    loop.advance(300);
    EXPECT_EQ(delegate->item(), item); // made once
    EXPECT_TRUE(logged.empty());
}

TEST_F(AppDelegateTest, NoTrayForTwoMinutesIsLoggedOnceAndNoLongerLookedFor)
{
    launch();
    loop.advance(119);
    EXPECT_TRUE(logged.empty());
    loop.advance(1);
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Значок в трее недоступен: рабочий стол его не показывает. Настройки "
                          "открываются повторным запуском KESTRAN"});
    trayShown = true;
    loop.advance(60);
    EXPECT_EQ(delegate->item(), nullptr);
    EXPECT_EQ(logged.size(), 1u);
}

// The coordinator switches the glyph on its own (a near success); the icon follows as soon as
// the event loop has done its work, with no change of state or pause.
TEST_F(AppDelegateTest, TrayIconFollowsTheGlyphWithoutAStateChange)
{
    trayShown = true;
    launch();
    ASSERT_NE(delegate->item(), nullptr);
    const QImage face = iconImage(*delegate->item());

    animGlyph = AnimGlyph::phone;
    Q_EMIT QAbstractEventDispatcher::instance()->aboutToBlock();
    const QImage phone = iconImage(*delegate->item());
    EXPECT_NE(phone, face);

    animGlyph = AnimGlyph::face;
    Q_EMIT QAbstractEventDispatcher::instance()->aboutToBlock();
    EXPECT_EQ(iconImage(*delegate->item()), face);
}

// A theme switch redraws the tray icon at once, for the new scheme.
TEST_F(AppDelegateTest, TrayIconFollowsAThemeSwitchAtOnce)
{
    const QtTheme qtTheme;
    trayShown = true;
    settings.theme = 1;
    launch();
    ASSERT_NE(delegate->item(), nullptr);
    const auto given = [](bool dark) {
        return QIcon(QPixmap::fromImage(AppDelegate::trayImage(2, dark)))
            .pixmap(QSize(36, 36))
            .toImage();
    };
    EXPECT_EQ(iconImage(*delegate->item()), given(false));
    settings.theme = 2;
    EXPECT_EQ(iconImage(*delegate->item()), given(true));
    settings.theme = 1;
    EXPECT_EQ(iconImage(*delegate->item()), given(false));
    applyTheme(0);
}

} // namespace
} // namespace kestran
