#include "platform/session/x11_probe.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

namespace kestran {

namespace {
Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}

Display* open(const std::string& name)
{
    return XOpenDisplay(name.empty() ? nullptr : name.c_str());
}

std::optional<XScreenSaverInfo> saverInfo(void* display)
{
    if (!display)
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<XScreenSaverInfo> copy;
    if (XScreenSaverQueryInfo(dpy(display), DefaultRootWindow(dpy(display)), info))
        copy = *info;
    XFree(info);
    return copy;
}
} // namespace

X11Probe::X11Probe(const std::string& displayName)
{
    Display* d = open(displayName);
    if (!d)
        return;
    display_ = d;
    int event = 0, error = 0;
    hasScreenSaver_ = XScreenSaverQueryExtension(d, &event, &error);
    hasDpms_ = DPMSQueryExtension(d, &event, &error) && DPMSCapable(d);
}

X11Probe::~X11Probe()
{
    if (display_)
        XCloseDisplay(dpy(display_));
}

std::optional<double> X11Probe::idleSeconds()
{
    std::lock_guard lock(mutex_);
    const auto info = hasScreenSaver_ ? saverInfo(display_) : std::nullopt;
    if (!info)
        return std::nullopt;
    return info->idle / 1000.0;
}

std::optional<bool> X11Probe::displayOn()
{
    std::lock_guard lock(mutex_);
    if (!display_ || !hasDpms_)
        return std::nullopt;
    CARD16 level = 0;
    BOOL enabled = False;
    if (!DPMSInfo(dpy(display_), &level, &enabled))
        return std::nullopt;
    return !enabled || level == DPMSModeOn;
}

void X11Probe::reset()
{
    std::lock_guard lock(mutex_);
    if (!display_)
        return;
    XResetScreenSaver(dpy(display_));
    if (hasDpms_)
        DPMSForceLevel(dpy(display_), DPMSModeOn);
    XFlush(dpy(display_));
}

X11InputMonitor::X11InputMonitor(const std::string& displayName, Handler handler, void* context)
    : handler_(handler), context_(context)
{
    Display* d = open(displayName);
    if (!d)
        return;
    display_ = d;
    int event = 0, error = 0;
    // From XInput 2.1 on, the server sends raw events to the root window during grabs too: a
    // locker that grabs the pointer and the keyboard (i3lock, xscreensaver) hides nothing. A
    // server that knows only 2.0 still reports what comes while nothing is grabbed.
    int major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success)
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XFlush(d);
    ok_ = true;
}

X11InputMonitor::~X11InputMonitor()
{
    if (display_)
        XCloseDisplay(dpy(display_));
}

int X11InputMonitor::fd() const
{
    return display_ ? ConnectionNumber(dpy(display_)) : -1;
}

void X11InputMonitor::drain()
{
    if (!ok_)
        return;
    Display* d = dpy(display_);
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode_ ||
            !XGetEventData(d, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        switch (cookie->evtype) {
        case XI_RawKeyPress: {
            const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(raw->detail), 0, 0);
            const bool modifier = (sym >= XK_Shift_L && sym <= XK_Hyper_R) ||
                                  sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch ||
                                  sym == XK_Num_Lock;
            handler_(context_, modifier ? Event::modifierKey : Event::key);
            break;
        }
        case XI_RawButtonPress:
            // Only the left button is a click; the wheel and other buttons are not watched.
            if (raw->detail == 1)
                handler_(context_, Event::leftButton);
            break;
        case XI_RawMotion:
            handler_(context_, Event::motion);
            break;
        }
        XFreeEventData(d, cookie);
    }
}

} // namespace kestran
