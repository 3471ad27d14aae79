// Shows the real status panel over a stand-in lock screen on the X display of $DISPLAY and
// checks what a person at that screen would meet: the panel is mapped above the lock screen,
// bypasses the window manager, asks to stay on top, and never takes the keyboard: keys typed
// with XTest while it shows land in the lock screen's password field.
//
// Usage: hud_panel_probe READY_FILE GO_FILE. Writes the panel's window id to READY_FILE once the
// scan and the head-turn badge show, then waits for GO_FILE (the caller's screenshot) before the
// focus checks. Exit status 0 when every check passed.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/log.h"
#include "hud/lock_screen_hud.h"
#include "hud/qt_hud_panels.h"
#include "hud/sky_light.h"
#include "platform/defaults/user_defaults.h"
#include "platform/loop/clock.h"
#include "platform/loop/qt_main_queue.h"
#include "platform/loop/serial_queue.h"
#include "platform/motion/motion_preference.h"
#include "probe_checks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <functional>

using namespace kestran;

namespace {

using probe::check;
using probe::waitFor;

void runFor(int ms)
{
    waitFor([] { return false; }, ms);
}

// The top-level HUD window: the one Qt window other than the lock screen that is shown.
QWidget* hudWindow(QWidget* lockScreen)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != lockScreen && w->isVisible() && w->windowTitle() == "KESTRAN HUD")
            return w;
    return nullptr;
}

// The position of `window` among the root's children, bottom first; -1 when not a child.
int stackIndex(Display* display, Window window)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    int index = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == window)
                index = int(i);
        XFree(children);
    }
    return index;
}

// The topmost mapped child of the root.
Window topWindow(Display* display)
{
    Window root, parent, *children = nullptr, top = 0;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
                top = children[i];
        }
        XFree(children);
    }
    return top;
}

bool asksToStayAbove(Display* display, Window window)
{
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i)
            found |= reinterpret_cast<Atom*>(data)[i] == above;
        XFree(data);
    }
    return found;
}

bool refusesInput(Display* display, Window window)
{
    XWMHints* hints = XGetWMHints(display, window);
    const bool refuses = hints && (hints->flags & InputHint) && !hints->input;
    if (hints)
        XFree(hints);
    return refuses;
}

void typeKey(Display* display, KeySym key)
{
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s READY_FILE GO_FILE\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Lang::use("ru");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }

    // The stand-in lock screen: a full-screen window with the focused password field.
    QWidget lockScreen;
    lockScreen.setWindowTitle("lock screen");
    lockScreen.setStyleSheet("background: #203048;");
    auto* layout = new QVBoxLayout(&lockScreen);
    auto* password = new QLineEdit;
    password->setFixedWidth(240);
    layout->addWidget(password, 0, Qt::AlignCenter);
    lockScreen.setGeometry(QGuiApplication::primaryScreen()->geometry());
    lockScreen.show();
    lockScreen.activateWindow();
    check(waitFor([&] { return QApplication::focusWidget() == password; }, 10000),
          "the lock screen's password field has the keyboard");

    // The program's panel, as its owner makes it, on settings kept in memory and the log of
    // $XDG_STATE_HOME.
    SystemClock clock;
    const auto main = makeQtMainQueue(clock);
    UserDefaults defaults(std::nullopt);
    AppSettings settings(defaults);
    SerialQueue logFile("kestran.log");
    Log log(Log::defaultPath(), clock, *main, logFile);
    const auto motion = makeGSettingsMotionPreference();
    SystemSkyLight lift;
    QtHudPanels panels(settings, clock, *motion);
    LockScreenHUD hud({*main, clock, settings, log, panels, lift.lift()});
    hud.showScanning();
    hud.showChallenge(EnrollDir::right);
    QWidget* panel = nullptr;
    check(waitFor([&] { return (panel = hudWindow(&lockScreen)) != nullptr; }, 10000),
          "the status panel exists and is shown");
    if (!panel)
        return 1;
    const Window id = Window(panel->winId());
    runFor(1500); // the scan and the badge have settled

    XWindowAttributes attributes;
    XGetWindowAttributes(display, id, &attributes);
    check(attributes.map_state == IsViewable, "the panel is mapped");
    check(attributes.override_redirect, "the panel bypasses the window manager");
    check(attributes.width == 260 && attributes.height == 260, "the panel is 260 by 260");
    check(stackIndex(display, id) > stackIndex(display, Window(lockScreen.winId())),
          "the panel is above the lock screen");
    check(topWindow(display) == id, "the panel is the topmost window");
    check(asksToStayAbove(display, id), "the panel asks window managers to keep it above");
    check(refusesInput(display, id), "the panel tells window managers it takes no input");
    check(hud.lifted() == false, "no window-server lift on Linux");

    QFile ready(argv[1]);
    if (ready.open(QIODevice::WriteOnly))
        ready.write(QByteArray::number(qulonglong(id)) + "\n");
    ready.close();
    check(waitFor([&] { return QFile::exists(argv[2]); }, 60000), "the screenshot was taken");

    // The lock screen comes to the front; the next scan brings the panel back above it.
    lockScreen.raise();
    runFor(200);
    hud.showScanning();
    runFor(300);
    check(topWindow(display) == id, "a new scan brings the same panel to the front again");

    // Keys typed while the panel shows reach the password field, never the panel.
    typeKey(display, XK_k);
    typeKey(display, XK_e);
    check(waitFor([&] { return password->text() == "ke"; }, 10000),
          "typed keys land in the lock screen's password field");
    Window focus;
    int revert;
    XGetInputFocus(display, &focus, &revert);
    check(focus != id, "the X input focus is not on the panel");
    check(QGuiApplication::focusWindow() != panel->windowHandle(),
          "the panel never became the focus window");

    hud.hide();
    check(waitFor([&] { return hudWindow(&lockScreen) == nullptr; }, 10000),
          "hiding takes the panel off the screen");
    XCloseDisplay(display);
    std::printf("%s\n", probe::failures ? "FAILED" : "PASS");
    return probe::failures ? 1 : 0;
}
