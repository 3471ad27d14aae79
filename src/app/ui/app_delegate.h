#pragma once

#include "base/signal.h"
#include "hud/model/anim_style.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;
class QWidget;

namespace kestran {

class AppSettings;
class AttemptEngine;
class DesktopShortcut;
class MainQueue;
class SettingsWindow;
class Timer;
class UserDefaults;

// The application's delegate: theme, first-launch shortcut, menus, tray icon with its status
// menu, and the one settings window, built on demand and let go when closed.
class AppDelegate : public QObject {
public:
    struct Services {
        AppSettings& settings;
        UserDefaults& defaults;
        DesktopShortcut& shortcut;
        AttemptEngine& engine;
        MainQueue& main;
        std::function<void(const std::string&)> log;
        // Whether the desktop shows tray icons.
        std::function<bool()> trayAvailable;
        // A new root view of the settings window.
        std::function<QWidget*()> makeSettingsView;
    };

    explicit AppDelegate(Services services);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // A later launch, or any other request to see the settings.
    void reopen();
    void openSettings();
    void togglePause();
    void menuWillOpen();
    // Rebuilds the menus and gives an open settings window fresh content.
    void languageDidChange();

    // The settings window's menu bar: «Файл» (close the window of `target`, quit) and «Правка».
    static QMenuBar* mainMenu(AppDelegate* target);
    QMenu* statusMenu();
    // The status icon: 18 by 18 points, the face (or phone) outline stroked in black.
    static QImage menuIcon(qreal devicePixelRatio = 1);
    // The tray's picture of it: the outline in the scheme's text colour over a halo of the
    // opposite one, so that it shows on a black panel as on a white one whatever the theme.
    static QImage trayImage(qreal devicePixelRatio, bool dark);

    SettingsWindow* window() const;
    QSystemTrayIcon* item() const { return item_; }
    QAction* stateItem() const { return stateItem_; }
    QAction* pauseItem() const { return pauseItem_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeItem();
    void setupSubscriptions();
    void windowWillClose(SettingsWindow* window);
    void showItem(bool shown);
    void refreshItem();
    void refreshIcon();
    // Runs `task` one main-queue turn later, unless the delegate is gone by then.
    void later(std::function<void()> task);

    Services s_;
    QSystemTrayIcon* item_ = nullptr;
    QPointer<SettingsWindow> window_;
    QAction* stateItem_;
    QAction* pauseItem_;
    QMenu* menu_ = nullptr;
    AnimGlyph drawnGlyph_ = AnimGlyph::face;
    bool drawnDark_ = false;
    std::unique_ptr<Timer> trayWait_;
    int trayChecks_ = 0;
    std::vector<ScopedConnection> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestran
