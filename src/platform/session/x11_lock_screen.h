#pragma once

#include "platform/session/known_lockers.h"

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace kestran {

class LockScreenFacts;

// Whether a lock screen of this session is in front, asked of the X server at this moment on a
// connection of the caller's. Before a key of the password, the caller grabs the server around
// this check and the key, so that nothing can change between them. One thread at a time.
class X11LockScreen {
public:
    X11LockScreen(xcb_connection_t* connection, std::uint32_t root);

    // This session active, LockedHint or a known locker's window up, and the keyboard grabbed by
    // another client (every X11 lock screen holds it). The grab is asked last: asking it takes
    // the focus from the focused window for a moment when nothing holds the keyboard.
    bool inFront(const LockScreenFacts& facts);
    // The window is viewable and drawn by a known locker: the program of the client that owns
    // it (X-Resource gives a local client's process id), and for xscreensaver its status.
    bool isKnownLocker(std::uint32_t window);
    // What the window's owner is, if it is a known locker, whether or not it is viewable.
    std::optional<KnownLockers::Kind> lockerKindOf(std::uint32_t window);
    // xscreensaver's status on the root says locked.
    bool xscreensaverLocked();
    // A grab of our own fails because another client holds the keyboard.
    bool keyboardGrabbedByAnother();

private:
    std::uint32_t atom(const char* name);
    std::optional<std::uint32_t> ownerPid(std::uint32_t window);

    xcb_connection_t* c_;
    std::uint32_t root_;
    std::uint32_t statusAtom_ = 0;
    std::uint32_t lockAtom_ = 0;
};

} // namespace kestran
