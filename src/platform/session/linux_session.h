#pragma once

#include "platform/session/session.h"

#include <memory>
#include <string>

namespace kestran {

class Clock;
class MainQueue;
class X11LockScreen;

// Where the Linux session backend looks. Empty fields mean the process's own system bus,
// session bus and $DISPLAY; no clock or main queue, the program's own.
struct LinuxSessionPlaces {
    std::string systemBus;
    std::string sessionBus;
    std::string x11Display;
    Clock* clock = nullptr;
    MainQueue* main = nullptr;
    // The connection to the display that lockers are watched on, which the key input types
    // through too; none: no locker is watched.
    std::shared_ptr<X11LockScreen> lockScreen;
};

// logind and the ScreenSaver services over D-Bus, X11 for the lockers, idle time, display power
// and input. Needs a running Qt application on the main thread for its events.
std::unique_ptr<Session> makeLinuxSession(const LinuxSessionPlaces& places = {});

// Whether this is a Wayland session: the display's own keys and windows are then out of reach.
bool waylandSession();
// Whether the desktop is GNOME, by one of the names of XDG_CURRENT_DESKTOP ("ubuntu:GNOME").
bool gnomeDesktop();

// The connection to this session's X display ($DISPLAY) for its session backend and its key
// input; none in a Wayland session or without a display.
std::shared_ptr<X11LockScreen> sessionLockScreen();

} // namespace kestran
