#include "x11_key_log.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>

#include <chrono>

namespace kestran {

namespace {

std::string textOf(XKeyEvent& key)
{
    KeySym sym = NoSymbol;
    XLookupString(&key, nullptr, 0, &sym, nullptr);
    if (sym == XK_BackSpace)
        return "backspace";
    if (sym == XK_Return)
        return "return";
    if (key.state & ControlMask)
        return std::string("ctrl+") + (key.state & ShiftMask ? "shift+" : "") +
               XKeysymToString(sym);
    char text[8] = {};
    if (xkb_keysym_to_utf8(std::uint32_t(sym), text, sizeof text) > 1)
        return text;
    const char* name = XKeysymToString(sym);
    return name ? name : "?";
}

} // namespace

X11KeyLog::X11KeyLog(const std::string& displayName)
{
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_)
        return;
    const Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display_, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window);
    XEvent event;
    do
        XNextEvent(display_, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    window_ = window;
}

X11KeyLog::~X11KeyLog()
{
    if (display_)
        XCloseDisplay(display_);
}

bool X11KeyLog::grabKeyboard()
{
    const bool grabbed = XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync,
                                       CurrentTime) == GrabSuccess;
    XSync(display_, False);
    return grabbed;
}

std::vector<std::string> X11KeyLog::received(std::size_t count)
{
    std::vector<std::string> keys;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (keys.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (XPending(display_) == 0) {
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress)
            continue;
        KeySym sym = NoSymbol;
        XLookupString(&event.xkey, nullptr, 0, &sym, nullptr);
        if (!IsModifierKey(sym))
            keys.push_back(textOf(event.xkey));
    }
    return keys;
}

} // namespace kestran
