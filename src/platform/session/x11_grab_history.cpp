#include "platform/session/x11_grab_history.h"

namespace kestran {

void X11GrabHistory::windowCreated(std::uint32_t window)
{
    cameUp_[window] = ++step_;
    inGrabMove_ = false;
}

void X11GrabHistory::windowSeenAtStart(std::uint32_t window)
{
    cameUp_[window] = kAtStart;
}

void X11GrabHistory::windowDestroyed(std::uint32_t window)
{
    cameUp_.erase(window);
}

void X11GrabHistory::focusMoved(bool in, Mode mode, std::uint32_t window, Place place,
                                std::uint32_t root)
{
    root_ = root;
    ++step_;
    switch (mode) {
    case Mode::grab:
        // The events of one grab come together: out of the focused window's path, then into
        // the grab window's, which ends it.
        if (!inGrabMove_) {
            grabBegan_ = step_;
            holder_ = kUnknown;
            heldSince_ = std::chrono::steady_clock::now();
        }
        inGrabMove_ = true;
        if (in && (place == Place::end || window != root))
            holder_ = window;
        return;
    case Mode::normal:
    case Mode::ungrab:
        lastFree_ = step_;
        holder_ = kUnknown;
        heldSince_.reset();
        break;
    case Mode::whileGrabbed:
        break;
    }
    inGrabMove_ = false;
}

void X11GrabHistory::keyboardFree()
{
    lastFree_ = ++step_;
    holder_ = kUnknown;
    inGrabMove_ = false;
    heldSince_.reset();
}

void X11GrabHistory::keyboardHeld()
{
    if (!heldSince_)
        heldSince_ = std::chrono::steady_clock::now();
}

double X11GrabHistory::heldSeconds() const
{
    if (!heldSince_)
        return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - *heldSince_).count();
}

} // namespace kestran
