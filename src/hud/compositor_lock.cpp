#include "hud/compositor_lock.h"

#include "platform/session/session.h"

#include <cstdlib>
#include <string_view>

namespace kestran {
namespace {

// One of the colon-separated names of XDG_CURRENT_DESKTOP ("ubuntu:GNOME") is `name`.
bool desktopNamed(std::string_view name)
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view rest = desktops ? desktops : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (rest.substr(0, colon) == name)
            return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

} // namespace

LockScreenDesktop LockScreenDesktop::ofThisSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return {.wayland = type && std::string_view(type) == "wayland", .gnome = desktopNamed("GNOME")};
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
