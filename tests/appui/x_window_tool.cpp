// What a shell test asks of an X window by id: "iconify ID" asks the window manager to minimize it
// as a taskbar would (ICCCM WM_CHANGE_STATE); "state ID" prints its WM_STATE (Normal, Iconic,
// Withdrawn or none); "frame ID" prints the rectangle of the window with the frame the window
// manager put around it (_NET_FRAME_EXTENTS) as "X Y WIDTH HEIGHT", once the window is mapped
// and framed; "quit ID" gives it the keyboard focus and presses Control-Q there, as the user
// quitting with the menu bar's shortcut. "panel HEIGHT" stands in for a panel such as tint2: a
// dock window along the bottom of the screen that reserves HEIGHT pixels
// (_NET_WM_STRUT_PARTIAL), kept until killed. Exit status 0 when the display answered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads up to `count` 32-bit items of a window property; empty when it is not there.
std::vector<long> cardinals(Display* x, Window w, const char* name, long count)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, count, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 32)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
    if (data)
        XFree(data);
    return values;
}

int frame(Display* x, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable)
        return 1;
    const std::vector<long> extents = cardinals(x, w, "_NET_FRAME_EXTENTS", 4); // l, r, t, b
    if (extents.size() != 4)
        return 1;
    int left, top;
    Window child;
    XTranslateCoordinates(x, w, a.root, 0, 0, &left, &top, &child);
    std::printf("%ld %ld %ld %ld\n", left - a.border_width - extents[0],
                top - a.border_width - extents[2],
                a.width + 2 * a.border_width + extents[0] + extents[1],
                a.height + 2 * a.border_width + extents[2] + extents[3]);
    return 0;
}

[[noreturn]] void panel(Display* x, int height)
{
    const int screen = DefaultScreen(x);
    const int width = DisplayWidth(x, screen), bottom = DisplayHeight(x, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(x, screen);
    const Window w = XCreateWindow(x, RootWindow(x, screen), 0, bottom - height, unsigned(width),
                                   unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel, &attributes);
    Atom dock = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(x, w, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each along its edge
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
    XChangeProperty(x, w, XInternAtom(x, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(x, w, XInternAtom(x, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 4);
    XMapWindow(x, w);
    XFlush(x);
    for (;;) {
        XEvent event;
        XNextEvent(x, &event);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return 1;
    if (std::strcmp(argv[1], "panel") == 0)
        panel(x, std::atoi(argv[2]));
    const Window w = Window(std::strtoul(argv[2], nullptr, 0));
    if (std::strcmp(argv[1], "frame") == 0) {
        const int status = frame(x, w);
        XCloseDisplay(x);
        return status;
    }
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
