#pragma once

#include "base/signal.h"

#include <optional>
#include <string>

namespace kestran {

enum class InputEvent { leftMouseDown, mouseMoved, keyDown, modifiersChanged };

// The user's login session: lock state, displays, idle time, lid and global input.
class Session {
public:
    virtual ~Session() = default;

    // Reads; any thread, no state kept.
    // Locked, or a lock was just requested and may still come: enough to wake the screen and
    // start an attempt.
    virtual bool screenIsLocked() = 0;
    // A lock screen is there for certain, as the password needs before every key: LockedHint, an
    // active ScreenSaver service, or a locker window found after a lock request and still
    // holding the keyboard. A lock request, a grab alone or a blank screen is none.
    virtual bool lockScreenConfirmed() = 0;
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

    // The desktop's session, made at the first call, which must come from the main thread (its
    // events are delivered there).
    static Session& shared();
};

} // namespace kestran
