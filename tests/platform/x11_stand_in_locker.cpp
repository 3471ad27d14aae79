// A locker that ends by itself in the middle of an entry, as one does when the owner's own Return
// opens it or it crashes: a full-screen override-redirect window, and the keyboard grabbed on the
// root as i3lock grabs it; "locked" once it holds, and after the given number of key presses it
// ends — at once, or with --ungrab-first by letting the keyboard go and unmapping its window
// before it exits. With KEYS 0 it holds on, and tells of every key press as "key <keysym name>".
// It is built under a known locker's name, as the lock watch knows lockers by their program, and
// once it holds the grab it starts a process with a connection of its own, as i3lock does.
// Usage: i3lock DISPLAY KEYS [--ungrab-first]
#include <X11/Xlib.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// A child with a connection of its own that lives as long as this process; returns once it is
// connected.
bool startSecondClient(const char* displayName)
{
    int connected[2];
    if (pipe(connected) != 0)
        return false;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent || !XOpenDisplay(displayName))
            std::_Exit(1);
        (void)!write(connected[1], "c", 1);
        for (;;)
            pause();
    }
    close(connected[1]);
    char done = 0;
    const bool ok = read(connected[0], &done, 1) == 1;
    close(connected[0]);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
        return 2;
    const int keys = std::atoi(argv[2]);
    const bool ungrabFirst = argc == 4 && std::strcmp(argv[3], "--ungrab-first") == 0;
    Display* display = XOpenDisplay(argv[1]);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = StructureNotifyMask | KeyPressMask;
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, screen),
                      DisplayHeight(display, screen), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);
    // The client under it may hold the focus a moment longer; a locker tries again.
    int grabbed = GrabNotViewable;
    for (int tries = 0; tries < 200 && grabbed != GrabSuccess; ++tries) {
        grabbed = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                GrabModeAsync, CurrentTime);
        if (grabbed != GrabSuccess)
            usleep(10000);
    }
    if (grabbed != GrabSuccess || !startSecondClient(argv[1]))
        return 1;
    XSync(display, False);
    std::printf("locked\n");
    std::fflush(stdout);
    for (int pressed = 0;;) {
        XNextEvent(display, &event);
        if (event.type != KeyPress)
            continue;
        if (keys == 0) {
            const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
            std::printf("key %s\n", name ? name : "?");
            std::fflush(stdout);
            continue;
        }
        if (++pressed < keys)
            continue;
        if (ungrabFirst) {
            XUngrabKeyboard(display, CurrentTime);
            XUnmapWindow(display, window);
            XSync(display, False);
        }
        std::_Exit(0);
    }
}
