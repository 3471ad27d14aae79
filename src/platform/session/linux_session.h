#pragma once

#include "platform/session/session.h"

#include <memory>
#include <string>

namespace kestran {

// Where the Linux session backend looks. Empty fields mean the process's own system bus,
// session bus and $DISPLAY.
struct LinuxSessionPlaces {
    std::string systemBus;
    std::string sessionBus;
    std::string x11Display;
};

// logind and the ScreenSaver services over D-Bus, X11 for idle time, display power and input.
// Needs a running Qt application on the main thread for its events.
std::unique_ptr<Session> makeLinuxSession(const LinuxSessionPlaces& places = {});

} // namespace kestran
