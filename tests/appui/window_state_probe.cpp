// Shows the settings window on the X display of $DISPLAY and reads what a taskbar reads: with
// «Значок на панели задач» off its _NET_WM_STATE carries skip-taskbar and skip-pager, with it on
// neither, and a switch of the setting while the window shows changes them. Then asks whether a
// compositing manager runs, before and while this probe owns _NET_WM_CM_S<screen> as one does,
// and whether the settings window is made translucent accordingly. Last, a compositor that
// starts and stops while the window is open: its view draws see-through and opaque at once, and
// the background slider follows.
// Exit status 0 when every check passed.
#include "app/app_settings.h"
#include "app/desktop_shortcut.h"
#include "app/ui/settings_window.h"
#include "fake_desktop_shell.h"
#include "platform/defaults/user_defaults.h"
#include "platform/window/window_system.h"
#include "probe_checks.h"
#include "settingsui/appearance_tab.h"
#include "settingsui/settings_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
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

    // The window has an alpha channel either way; its view draws it opaque without a compositor.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json").toStdString());
    AppSettings settings(defaults);
    settings.bgOpacity = 0;
    FakeDesktopShell shell; // no Desktop folder
    DesktopShortcut shortcut(shell, [](const std::string&) {});
    auto* view = new SettingsView(
        settings, nullptr, [&](SettingsSection) { return new AppearanceTab(settings, shortcut); });
    SettingsWindow window(view, true);
    window.show();
    check(waitFor([&] { return mapped(x, Window(window.windowHandle()->winId())); }, 5000),
          "the window with the view is mapped");
    auto* slider = view->findChild<QSlider*>("background");
    auto backdrop = [&] {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image, {}, {}, QWidget::DrawChildren);
        return image.pixelColor(image.width() - 5, image.height() - 5).alphaF();
    };
    auto drawn = [&](bool compositing) {
        const std::string with = compositing ? "with a compositor: " : "without a compositor: ";
        check(WindowSystem::compositing() == compositing, with + "as the selection says");
        check(waitFor([&] { return view->seeThrough() == compositing; }, 5000),
              with + "the view follows");
        check(compositing ? backdrop() < 1 : backdrop() == 1, with + "the backdrop's opacity");
        check(slider && slider->isEnabled() == compositing, with + "the background slider");
    };
    check(window.testAttribute(Qt::WA_TranslucentBackground), "the window has an alpha channel");
    drawn(false);
    const Window owner = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, XInternAtom(x, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(x, False);
    drawn(true);
    XDestroyWindow(x, owner);
    XSync(x, False);
    drawn(false);
    XCloseDisplay(x);
    return probe::failures == 0 ? 0 : 1;
}
