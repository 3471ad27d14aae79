#pragma once

#include "base/signal.h"
#include "platform/session/lock_screen_facts.h"

#include <optional>
#include <string>

namespace kestran {

enum class InputEvent { leftMouseDown, mouseMoved, keyDown, modifiersChanged };

// The user's login session: lock state, displays, idle time, lid and global input.
class Session {
public:
    virtual ~Session() = default;

    // Reads; any thread. They give what the session keeps from its signals and events and make
    // no call to a daemon.
    // Locked, or a lock was just requested and may still come, or a screen saver is on: enough
    // to wake the screen and start an attempt.
    virtual bool screenIsLocked() = 0;
    // A lock screen of this session is in front now, as the password needs: this session active
    // on its seat, and on X11 the keyboard grabbed by another client with LockedHint or a known
    // locker up; in a Wayland session LockedHint. Asked of the display at this moment. A lock
    // request, an active screen saver, a grab alone or a blank screen is none.
    virtual bool lockScreenConfirmed() = 0;
    // What each key of the password is checked against, together with the display.
    virtual const LockScreenFacts& lockScreenFacts() = 0;
    // Whether a real lock screen (LockedHint, or a known locker) came up since the screen last
    // turned locked: false after a lock request or a screen saver that ended without one.
    virtual bool lockScreenCameUp() = 0;
    // Seconds since the last user input, none when unknown.
    virtual std::optional<double> idleSeconds() = 0;
    // Lid closed, none when unknown or there is no lid.
    virtual std::optional<bool> lidClosed() = 0;
    virtual bool displayAwake() = 0;
    // Tells the desktop that the user is active (wakes the displays, resets idle timers) and
    // keeps it from going idle for a short while under the reason `name`.
    virtual void declareUserActivity(const std::string& name) = 0;

    // Global input events while the monitor runs; false when none can be installed. Main thread.
    virtual bool startInputMonitor() = 0;
    virtual void stopInputMonitor() = 0;

    // Delivered on the main thread.
    Signal<bool> lockChanged; // true: locked
    Signal<> screensWoke;
    Signal<> screensSlept;
    Signal<> systemWoke;
    Signal<InputEvent> input;
};

} // namespace kestran
