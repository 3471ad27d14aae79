// Shows the settings window on the X display of $DISPLAY and reads what a taskbar reads: with
// «Значок на панели задач» off its _NET_WM_STATE carries skip-taskbar and skip-pager, with it on
// neither, and a switch of the setting while the window shows changes them. Then asks whether a
// compositing manager runs, before and while this probe owns _NET_WM_CM_S<screen> as one does,
// and whether the settings window is made translucent accordingly.
// Exit status 0 when every check passed.
#include "app/ui/settings_window.h"
#include "platform/window/window_system.h"
#include "probe_checks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace kestran;

namespace {

using probe::check;
using probe::waitFor;

// The window's _NET_WM_STATE as the server holds it, read on a connection of our own.
bool hasState(Display* x, Window w, const char* name)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        const Atom wanted = XInternAtom(x, name, False);
        for (unsigned long i = 0; i < count; ++i)
            found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
        XFree(data);
    }
    return found;
}

bool mapped(Display* x, Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Display* x = XOpenDisplay(nullptr);
    if (!x || QGuiApplication::platformName() != "xcb") {
        std::printf("FAIL: no X display\n");
        return 1;
    }

    for (bool inTaskbar : {false, true}) {
        SettingsWindow window(new QLabel("KESTRAN"), inTaskbar);
        window.show();
        const Window id = Window(window.windowHandle()->winId());
        check(waitFor([&] { return mapped(x, id); }, 5000), "the window is mapped");
        const std::string said = inTaskbar ? "in the taskbar: " : "out of the taskbar: ";
        for (const char* mark : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            check(waitFor([&] { return hasState(x, id, mark) == !inTaskbar; }, 5000), said + mark);

        window.setInTaskbar(!inTaskbar); // the setting switched while the window shows
        const Window now = Window(window.windowHandle()->winId());
        check(waitFor([&] { return mapped(x, now); }, 5000), "the window is mapped again");
        // The window manager takes a while to carry a change out on a mapped window.
        const std::string switched = inTaskbar ? "switched out: " : "switched in: ";
        for (const char* mark : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            check(waitFor([&] { return hasState(x, now, mark) == inTaskbar; }, 5000),
                  switched + mark);
    }

    check(!WindowSystem::compositing(), "no compositor while nobody owns _NET_WM_CM_S0");
    check(!SettingsWindow(new QLabel, true).testAttribute(Qt::WA_TranslucentBackground),
          "without a compositor the settings window is opaque");
    const Window owner = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, XInternAtom(x, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(x, False);
    check(WindowSystem::compositing(), "a compositor while _NET_WM_CM_S0 has an owner");
    check(SettingsWindow(new QLabel, true).testAttribute(Qt::WA_TranslucentBackground),
          "with a compositor the settings window is translucent");
    XDestroyWindow(x, owner);
    XCloseDisplay(x);
    return probe::failures == 0 ? 0 : 1;
}
