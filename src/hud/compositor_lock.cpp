#include "hud/compositor_lock.h"

#include "platform/session/linux_session.h"

namespace kestran {

LockScreenDesktop LockScreenDesktop::ofThisSession()
{
    return {.wayland = waylandSession(), .gnome = gnomeDesktop()};
}

CompositorLock::CompositorLock(Session& session, LockScreenDesktop desktop)
    : session_(session), desktop_(desktop),
      holds_(holdsOn(desktop, session.lockScreenFacts().lockedHint())),
      watch_(session.lockChanged.connect([this](bool) { follow(); }))
{}

bool CompositorLock::holdsOn(LockScreenDesktop desktop, bool lockedHint)
{
    return lockedHint && (desktop.wayland || desktop.gnome);
}

void CompositorLock::follow()
{
    const bool holds = holdsOn(desktop_, session_.lockScreenFacts().lockedHint());
    if (holds == holds_)
        return;
    holds_ = holds;
    changed.emit(holds);
}

} // namespace kestran
