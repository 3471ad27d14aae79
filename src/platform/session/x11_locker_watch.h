#pragma once

#include "platform/session/known_lockers.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace kestran {

class LockScreenFacts;

// Follows the windows of known lockers on an X display (i3lock, slock, xsecurelock, xtrlock, and
// xscreensaver's while it says locked) from the display's own events: the windows mapped,
// unmapped and destroyed on the root, and xscreensaver's status property there. A window is a
// locker's by the program of the client that owns it, not by its shape, so a locker started from
// a key binding, long after a lock request or with a 1×1 window is found, and a screenshot tool,
// launcher or game never is. Nothing is polled, and no grab is taken while a locker is awaited.
class X11LockerWatch {
public:
    // Empty name: $DISPLAY.
    explicit X11LockerWatch(const std::string& displayName);
    ~X11LockerWatch();
    X11LockerWatch(const X11LockerWatch&) = delete;
    X11LockerWatch& operator=(const X11LockerWatch&) = delete;

    bool ok() const { return events_ != nullptr; }
    // The event connection's descriptor, to watch for readability.
    int fd() const;

    // Main thread: reads what the display reported and tells onChange when a locker came up or
    // the last one went.
    void drain();
    std::function<void(bool up)> onChange;

    // Any thread: the known lockers' windows up, as the events read so far tell.
    std::vector<std::uint32_t> lockerWindows() const;
    bool lockerUp() const { return !lockerWindows().empty(); }
    // Any thread: whether a lock screen of this session is in front, asked of the display now.
    bool lockScreenInFront(const LockScreenFacts& facts);

private:
    void readEvents();
    void handle(const void* event);
    void windowMapped(std::uint32_t window);
    void findLockersAlreadyUp();
    void publish();

    xcb_connection_t* events_ = nullptr;
    // Round trips go through a connection of their own: events read while waiting for a reply
    // would otherwise wait in the event connection's queue with its descriptor quiet. One thread
    // at a time uses it: two grab probes would take the grab from each other.
    xcb_connection_t* checks_ = nullptr;
    std::mutex checking_;
    std::uint32_t root_ = 0;
    std::uint32_t statusAtom_ = 0;
    // Main thread: the mapped windows of known lockers, and whether xscreensaver says locked.
    std::map<std::uint32_t, KnownLockers::Kind> mapped_;
    bool xscreensaverLocked_ = false;
    mutable std::mutex published_;
    std::vector<std::uint32_t> lockers_;
};

} // namespace kestran
