#pragma once

#include "platform/session/locker_evidence.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

struct xcb_connection_t;

namespace kestran {

// Finds a locker that only holds the X keyboard (i3lock, slock, run by xss-lock or after a
// lock request) from the display's own events: the windows mapped on the root, the keyboard
// grabs that begin and end on the root or on such a window, and the X screen saver coming on,
// which is a lock request too. Nothing is polled and no grab of our own is taken while a locker
// is only awaited.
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

    // Main thread.
    void drain();
    void lockRequested();
    void requestWithdrawn();
    // Called on the main thread when a locker was found or has gone.
    std::function<void(bool up)> onChange;

    // Any thread: whether a locker was found and has not gone, by the events read so far.
    bool lockerUp() const { return locker_.load() != 0; }
    // Any thread, asked of the display itself before every key: the locker's window is still
    // viewable, no other full-screen window stands above it, and the keyboard is still grabbed.
    bool lockerStillHolds();

private:
    void readEvents();
    void handle(const void* event, double now);
    // An override-redirect window was mapped on the root.
    void windowMapped(std::uint32_t window, double at);
    void evaluate();
    bool keyboardGrabbed();

    xcb_connection_t* events_ = nullptr;
    // Round trips of other threads, and of the main thread outside an event, go through a
    // connection of their own: events read while waiting for a reply would otherwise wait in
    // the event connection's queue with its descriptor quiet.
    xcb_connection_t* checks_ = nullptr;
    // One grab probe at a time: two would take the grab from each other.
    std::mutex grabProbe_;
    std::uint32_t root_ = 0;
    std::uint8_t saverEvent_ = 0;
    LockerEvidence evidence_;
    std::atomic<std::uint32_t> locker_{0};
};

} // namespace kestran
