#pragma once

#include "platform/input/xkb_key_map.h"

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace kestran {

// The layout group and lock modifiers of an X server's core keyboard, changed for one entry and
// put back as they were when it ends, and the AccessX controls that would change its keys set
// aside for it: Slow Keys and Bounce Keys off, and Sticky Keys kept from switching themselves off
// when the entry holds Shift with a key. Sticky Keys stay on: turning them off clears every latch
// and lock. The connection has XKB set up and outlives this object.
class X11KeyboardLocks {
public:
    X11KeyboardLocks(xcb_connection_t* connection, std::int32_t deviceId,
                     std::uint32_t layoutCount);
    // Puts back what `hold` changed, controls included, and waits until the server has it.
    ~X11KeyboardLocks();
    X11KeyboardLocks(const X11KeyboardLocks&) = delete;
    X11KeyboardLocks& operator=(const X11KeyboardLocks&) = delete;

    // Where the keyboard stands now; none when it cannot be asked.
    std::optional<KeyboardState> now();
    // Locks the group of `wanted` and, of the modifiers in `mask`, those that `wanted` locks,
    // unless the keyboard stands so already; the others stay as they are. A latched modifier
    // (Sticky Keys' Shift pressed once), which would go with the next key, is let go. At the
    // first call, sets the controls aside. Where the keyboard stands then, as the server says;
    // none when it cannot be asked.
    std::optional<KeyboardState> hold(KeyboardState wanted, std::uint32_t mask);

private:
    struct Reading {
        KeyboardState state;
        std::uint8_t lockedGroup = 0;
        std::uint8_t latchedMods = 0;
    };
    std::optional<Reading> read();
    void setControlsAside();
    void setControls(std::uint32_t enabledMask, std::uint32_t enabled,
                     std::optional<std::uint16_t> stickyOptions);

    xcb_connection_t* c_;
    std::int32_t device_;
    std::uint32_t layouts_;
    // What stood before the entry changed it.
    std::optional<std::uint8_t> oldGroupLock_;
    std::uint32_t changedMods_ = 0;
    std::uint32_t oldMods_ = 0;
    bool controlsAside_ = false;
    // The controls the entry turned off, and Sticky Keys' options as they stood if it changed them.
    std::uint32_t offControls_ = 0;
    std::optional<std::uint16_t> oldStickyOptions_;
};

} // namespace kestran
