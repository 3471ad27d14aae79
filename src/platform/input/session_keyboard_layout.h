#pragma once

#include "platform/input/xkb_key_map.h"

#include <optional>
#include <string>

namespace kestran {

// The keyboard layout a Wayland compositor types with, from the session's settings: GNOME's input
// source in use (org.gnome.desktop.input-sources, on a GNOME desktop), else systemd-localed's X11
// layout (asked on `systemBus`; empty: the system's), else /etc/default/keyboard. Waits for
// localed up to two seconds: not for the main thread.
XkbKeyMap::Names sessionKeyboardNames(const std::string& systemBus = {});

// Whether Caps Lock is on, from the Caps Lock lights of the keyboards in `ledsDir`
// (/sys/class/leds), which the compositor sets for the seat; none without a light, or when they
// disagree.
std::optional<bool> capsLockLit(const std::string& ledsDir);

} // namespace kestran
