#include "platform/window/window_system.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kestran {

namespace {

xcb_connection_t* x11Connection()
{
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

// The screen the application shows on: the one DISPLAY names (":0.1" is screen 1).
int displayScreen()
{
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        const std::string text(display);
        if (const auto dot = text.rfind('.'); dot != std::string::npos && dot > text.rfind(':'))
            screen = std::atoi(text.c_str() + dot + 1);
    }
    return screen;
}

std::string compositorSelection()
{
    return "_NET_WM_CM_S" + std::to_string(displayScreen());
}

} // namespace

void WindowSystem::setSkipTaskbar(QWindow& window, bool skip)
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t marks[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // The other states stay as they are: Qt adds its own to this list when it maps the window.
    std::vector<xcb_atom_t> states;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            if (data[i] != marks[0] && data[i] != marks[1])
                states.push_back(data[i]);
    }
    std::free(reply);
    if (skip)
        states.insert(states.end(), std::begin(marks), std::end(marks));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        std::uint32_t(states.size()), states.data());
    xcb_flush(c);
}

bool WindowSystem::compositing()
{
    if (QGuiApplication::platformName() == "wayland")
        return true;
    xcb_connection_t* c = x11Connection();
    if (!c)
        return false;
    const xcb_atom_t selection = atom(c, compositorSelection());
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

// Hears XFixes tell of a new owner of the compositor selection, or of its owner gone, on Qt's
// own connection, and passes it on after the event; what is still queued when it goes is dropped
// with it.
class CompositorWatch::Filter final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit Filter(Signal<>& changed) : changed_(changed)
    {
        const auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        Display* display = x11 ? x11->display() : nullptr;
        int error = 0;
        if (!display || !XFixesQueryExtension(display, &eventBase_, &error))
            return;
        // Never taken back: another watch on the same connection may still want the events, and
        // one that nobody filters costs nothing.
        const Atom selection = XInternAtom(display, compositorSelection().c_str(), False);
        XFixesSelectSelectionInput(display, RootWindow(display, displayScreen()), selection,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XFlush(display);
        qGuiApp->installNativeEventFilter(this);
        installed_ = true;
    }

    ~Filter() override
    {
        if (installed_)
            qGuiApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == eventBase_ + XFixesSelectionNotify)
            QMetaObject::invokeMethod(
                this, [this] { changed_.emit(); }, Qt::QueuedConnection);
        return false;
    }

private:
    Signal<>& changed_;
    int eventBase_ = -1;
    bool installed_ = false;
};

CompositorWatch::CompositorWatch() : filter_(std::make_unique<Filter>(changed)) {}

CompositorWatch::~CompositorWatch() = default;

} // namespace kestran
