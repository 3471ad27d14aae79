// What a shell test asks of an X window by id: "iconify ID" asks the window manager to minimize it
// as a taskbar would (ICCCM WM_CHANGE_STATE); "state ID" prints its WM_STATE (Normal, Iconic,
// Withdrawn or none); "quit ID" gives it the keyboard focus and presses Control-Q there, as the
// user quitting with the menu bar's shortcut. Exit status 0 when the display answered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return 1;
    const Window w = Window(std::strtoul(argv[2], nullptr, 0));
    if (std::strcmp(argv[1], "iconify") == 0) {
        XIconifyWindow(x, w, DefaultScreen(x));
        XSync(x, False);
    } else if (std::strcmp(argv[1], "quit") == 0) {
        XSetInputFocus(x, w, RevertToParent, CurrentTime);
        XSync(x, False);
        const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
        const KeyCode q = XKeysymToKeycode(x, XK_q);
        XTestFakeKeyEvent(x, control, True, CurrentTime);
        XTestFakeKeyEvent(x, q, True, CurrentTime);
        XTestFakeKeyEvent(x, q, False, CurrentTime);
        XTestFakeKeyEvent(x, control, False, CurrentTime);
        XSync(x, False);
    } else if (std::strcmp(argv[1], "state") == 0) {
        const Atom state = XInternAtom(x, "WM_STATE", False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        const char* name = "none";
        if (XGetWindowProperty(x, w, state, 0, 2, False, state, &type, &format, &count, &after,
                               &data) == Success &&
            data && count > 0) {
            const long value = reinterpret_cast<long*>(data)[0];
            name = value == NormalState ? "Normal" : value == IconicState ? "Iconic" : "Withdrawn";
        }
        if (data)
            XFree(data);
        std::printf("%s\n", name);
    } else {
        return 2;
    }
    XCloseDisplay(x);
    return 0;
}
