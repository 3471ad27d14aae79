#pragma once

#include "app/app_settings.h"
#include "app/desktop_shortcut.h"
#include "app/log.h"
#include "base/made.h"
#include "hud/animation_player.h"
#include "phone/phone_link.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/login_item.h"
#include "platform/loop/main_queue.h"
#include "settingsui/focus_ring.h"
#include "settingsui/log_tab.h"
#include "settingsui/overview_tab.h"
#include "settingsui/search_tab.h"
#include "support/coordinator_world.h"
#include "support/fake_desktop_actions.h"
#include "support/fake_desktop_shell.h"
#include "support/fake_hud_panels.h"
#include "support/fake_keychain.h"
#include "support/fake_peripheral.h"
#include "support/fake_session.h"
#include "support/keychain_here.h"
#include "support/log_texts.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"
#include "unlock/coordinator.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// Everything the settings window's tabs work with, on fakes and virtual time, registered as the
// program's owner registers its own for as long as it lives, so that a settings window built
// meanwhile shows its tabs on them.
struct OverviewWorld {
    // Where the keychain's calls go: to the world's own store, or to the one that the test's
    // fixture made before it, as one stands at a time.
    enum class Store { own, fixtures };

    // With `listRead`, the stored paired-phone list is read here; else the first run of the loop
    // reads it.
    OverviewWorld(AppSettings& settings, UserDefaults& defaults, bool listRead = true,
                  Store store = Store::own)
        : settings(settings), defaults(defaults),
          keychainHere(store == Store::own ? KeychainHere(keychain, loop) : KeychainHere(loop))
    {
        if (listRead)
            loop.runUntilIdle();
    }

    // The log lines written since the last call, without their time stamps.
    std::vector<std::string> newLog()
    {
        loop.runUntilIdle();
        return newLogTexts(log, seen);
    }

    AppSettings& settings;
    UserDefaults& defaults;
    ManualLoop loop;
    ManualExecutor logFiles;
    TempDir dir;
    Log log{std::nullopt, loop, loop, logFiles};
    Made<Clock> madeClock{loop};
    Made<MainQueue> madeMain{loop};
    Made<Log> madeLog{log};
    std::size_t seen = 0;

    FakeKeychain keychain;
    KeychainHere keychainHere;
    FakeSession session;
    FakeBluetooth bluetooth{loop};
    PhoneLink link{PhoneLink::Services{
        .clock = loop,
        .main = loop,
        .keyring = loop,
        .log = log,
        .settings = settings,
        .session = session,
        .makePeripheral = bluetooth.factory(),
        .hostName = [] { return std::string("Studio"); },
    }};

    CoordinatorWorld fakes{loop};
    Coordinator coordinator{fakes.services(loop, loop, log, settings)};

    LoginItem loginItem{dir.file("autostart"), "/usr/bin/kestran"};
    FakeDesktopActions desktop;
    std::vector<std::function<void(bool)>> cameraAsks;
    OverviewTabServices services{
        .settings = settings,
        .defaults = defaults,
        .coordinator = coordinator,
        .link = link,
        .main = loop,
        .clock = loop,
        .log = log,
        .loginItem = loginItem,
        .desktop = desktop,
        .accessibilityGranted = [this] { return fakes.entry.granted; },
        .cameraState = [this] { return fakes.face.cameraState(); },
        .requestCameraAccess =
            [this](std::function<void(bool)> done) { cameraAsks.push_back(std::move(done)); },
    };
    Made<OverviewTabServices> madeServices{services};

    // The search tab's power source: on mains.
    SearchTabServices searchTab{loop, [] { return false; }};
    Made<SearchTabServices> madeSearchTab{searchTab};

    // The animation tab's player, as the program's owner would have made it.
    FakeHudPanels panels;
    AnimationPlayer player{loop, settings, panels};
    Made<AnimationPlayer> madePlayer{player};

    // The appearance tab's shortcut, on a desktop without a Desktop folder.
    FakeDesktopShell shell;
    DesktopShortcut shortcut{shell, [this](const std::string& line) { log.add(line); }};
    Made<DesktopShortcut> madeShortcut{shortcut};
    ManualExecutor logExport;
    LogTabServices logTab{log, loop, loop, logExport, desktop};
    Made<LogTabServices> madeLogTab{logTab};
    // The focus rings follow the keyboard of the whole application.
    KeyboardWatch keyboard;
    Made<KeyboardWatch> madeKeyboard{keyboard};
};

} // namespace kestran
