#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace kestran {

// What an X display's focus events say of keyboard grabs, so that a grab held now can be told
// to have begun after a lock screen's window came up. The events are read, in the display's
// order, for the root window and every window on it. A grab that begins or ends moves the focus
// (mode Grab or Ungrab) from the focused window to the grab window and back; an ordinary focus
// change (mode Normal) happens only while nothing holds the keyboard. A grab on the focused
// window itself is told to that window alone, which may lie deep inside one on the root: such a
// grab, seen by none of these, began after the last moment the keyboard was known free, on the
// window focused then.
class X11GrabHistory {
public:
    enum class Mode { normal, grab, ungrab, whileGrabbed };
    // What a window on the focus path is to the move: its start or end, or a window between.
    enum class Place { end, between };

    // A window on the root came up when it was created (or seen first, at the start): slock
    // grabs between creating its window and mapping it, xscreensaver's daemon on a window it
    // never maps.
    void windowCreated(std::uint32_t window);
    // A window that was there before the history began.
    void windowSeenAtStart(std::uint32_t window);
    void windowDestroyed(std::uint32_t window);
    // A FocusIn (`in`) or FocusOut on `window`.
    void focusMoved(bool in, Mode mode, std::uint32_t window, Place place, std::uint32_t root);
    // A grab of our own went through: nothing else held the keyboard then.
    void keyboardFree();
    // A grab of our own failed: another client holds the keyboard.
    void keyboardHeld();
    // How long the grab held now has held, from when its events were read (for a grab none of
    // them told of, from the first time ours failed since the keyboard was last free): never
    // longer than it has.
    double heldSeconds() const;

    // Whether the grab that holds the keyboard now may be the one of the locker whose window is
    // `locker`: it began after that window came up, on the root (where lockers grab), on one
    // of the locker's windows (`lockersWindow`), or unseen on the focused window when that is
    // the locker's (`focusIsLockers`); or, for a window there at the start, the keyboard has been
    // held since. A grab that began before the window came up, or on another client's window,
    // never is.
    template <typename IsLockers, typename FocusIsLockers>
    bool mayBeLockers(std::uint32_t locker, IsLockers lockersWindow,
                      FocusIsLockers focusIsLockers) const
    {
        const auto cameUp = cameUp_.find(locker);
        if (cameUp == cameUp_.end())
            return false;
        // Up and the keyboard held since before the history began: what the locker shows of its
        // grab decides.
        if (cameUp->second == kAtStart && grabBegan_ == kAtStart && lastFree_ == kAtStart)
            return true;
        if (grabBegan_ > lastFree_) {
            if (grabBegan_ <= cameUp->second)
                return false;
            return holder_ == kUnknown || holder_ == root_ || lockersWindow(holder_);
        }
        return lastFree_ > cameUp->second && focusIsLockers();
    }

private:
    static constexpr std::uint32_t kUnknown = 0;
    static constexpr std::uint64_t kAtStart = 0;

    // Each event counts one step, so that "after" compares steps.
    std::uint64_t step_ = 0;
    std::map<std::uint32_t, std::uint64_t> cameUp_;
    std::uint64_t lastFree_ = 0;
    std::uint64_t grabBegan_ = 0;
    bool inGrabMove_ = false;
    std::uint32_t holder_ = kUnknown;
    std::uint32_t root_ = kUnknown;
    std::optional<std::chrono::steady_clock::time_point> heldSince_;
};

} // namespace kestran
