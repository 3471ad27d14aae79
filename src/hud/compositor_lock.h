#pragma once

#include "base/signal.h"

namespace kestran {

class Session;

// What of the desktop decides whether a window of ours can show above its lock screen.
struct LockScreenDesktop {
    // A Wayland session: its compositor draws the lock screen over every window.
    bool wayland = false;
    // GNOME Shell, whose lock screen is part of the compositor on X11 as well.
    bool gnome = false;

    // From XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP.
    static LockScreenDesktop ofThisSession();
    bool operator==(const LockScreenDesktop&) const = default;
};

// Whether the lock screen up now is one the compositor draws above every window, where no panel
// of ours can be seen: the desktop's own lock screen (logind's LockedHint) on a desktop that
// draws it inside the compositor. Known again at every change of the session's lock state, since
// LockedHint may come a while after the lock itself, and told through `changed` when the answer
// turns. Main thread.
class CompositorLock {
public:
    CompositorLock(Session& session, LockScreenDesktop desktop);
    CompositorLock(const CompositorLock&) = delete;
    CompositorLock& operator=(const CompositorLock&) = delete;

    bool holds() const { return holds_; }
    Signal<bool> changed;

    // The answer for a desktop and what logind says.
    static bool holdsOn(LockScreenDesktop desktop, bool lockedHint);

private:
    void follow();

    Session& session_;
    LockScreenDesktop desktop_;
    bool holds_ = false;
    ScopedConnection watch_;
};

} // namespace kestran
