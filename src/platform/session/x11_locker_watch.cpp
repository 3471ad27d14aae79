#include "platform/session/x11_locker_watch.h"

#include "platform/loop/clock.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kestran {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using Owned = std::unique_ptr<Reply, FreeReply>;

// A reply, or none when the request failed; the error is freed here, so that it never waits in
// the connection's event queue.
template <typename Reply, typename Cookie>
Owned<Reply> answer(xcb_connection_t* c, Cookie cookie,
                    Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**))
{
    xcb_generic_error_t* error = nullptr;
    Owned<Reply> reply(read(c, cookie, &error));
    std::free(error);
    return reply;
}

xcb_connection_t* connect(const std::string& name, int* screen)
{
    xcb_connection_t* c = xcb_connect(name.empty() ? nullptr : name.c_str(), screen);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

xcb_window_t rootOf(xcb_connection_t* c, int screen)
{
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : 0;
}

// Whether the window, given its geometry, covers the whole root as a locker's window does.
bool covers(const xcb_get_geometry_reply_t& window, const xcb_get_geometry_reply_t& root)
{
    const int border = 2 * window.border_width;
    return window.x <= 0 && window.y <= 0 && window.x + window.width + border >= root.width &&
           window.y + window.height + border >= root.height;
}

} // namespace

X11LockerWatch::X11LockerWatch(const std::string& displayName)
{
    int screen = 0;
    events_ = connect(displayName, &screen);
    if (!events_)
        return;
    checks_ = connect(displayName, nullptr);
    root_ = rootOf(events_, screen);
    if (!checks_ || !root_) {
        xcb_disconnect(events_);
        events_ = nullptr;
        return;
    }
    // The root's map, unmap and destroy events, and the focus events a keyboard grab on the
    // root (or on one of its windows, while the focus is on the root) brings.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(events_, root_, XCB_CW_EVENT_MASK, &mask);
    const auto* saver = xcb_get_extension_data(events_, &xcb_screensaver_id);
    if (saver && saver->present) {
        saverEvent_ = saver->first_event + XCB_SCREENSAVER_NOTIFY;
        xcb_screensaver_select_input(events_, root_, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    }
    xcb_flush(events_);
}

X11LockerWatch::~X11LockerWatch()
{
    if (events_)
        xcb_disconnect(events_);
    if (checks_)
        xcb_disconnect(checks_);
}

int X11LockerWatch::fd() const
{
    return events_ ? xcb_get_file_descriptor(events_) : -1;
}

void X11LockerWatch::drain()
{
    readEvents();
    evaluate();
}

void X11LockerWatch::lockRequested()
{
    readEvents();
    evidence_.requested(Clock::system().uptime());
    evaluate();
}

void X11LockerWatch::requestWithdrawn()
{
    readEvents();
    evidence_.withdrawn();
    evaluate();
}

void X11LockerWatch::readEvents()
{
    if (!events_)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(events_)) {
        handle(event, Clock::system().uptime());
        std::free(event);
    }
    if (xcb_connection_has_error(events_)) {
        // The display has gone, and the session with it.
        xcb_disconnect(events_);
        events_ = nullptr;
        evidence_ = LockerEvidence{};
    }
}

void X11LockerWatch::handle(const void* raw, double now)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    const std::uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_MAP_NOTIFY: {
        const auto* map = static_cast<const xcb_map_notify_event_t*>(raw);
        if (map->event == root_ && map->override_redirect)
            windowMapped(map->window, now);
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* unmap = static_cast<const xcb_unmap_notify_event_t*>(raw);
        if (unmap->event == root_)
            evidence_.windowGone(unmap->window);
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroy = static_cast<const xcb_destroy_notify_event_t*>(raw);
        if (destroy->event == root_)
            evidence_.windowGone(destroy->window);
        return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        // Focus events come only for the root and the full-screen windows selected below.
        const auto* focus = static_cast<const xcb_focus_in_event_t*>(raw);
        if (focus->mode == XCB_NOTIFY_MODE_UNGRAB)
            evidence_.grabEnded();
        else if (focus->mode == XCB_NOTIFY_MODE_GRAB && type == XCB_FOCUS_IN)
            evidence_.grabStarted(now);
        return;
    }
    default:
        if (saverEvent_ && type == saverEvent_) {
            // xss-lock starts the locker when the X screen saver comes on: a lock request that
            // counts only once the locker is found.
            const auto* notify = static_cast<const xcb_screensaver_notify_event_t*>(raw);
            if (notify->state == XCB_SCREENSAVER_STATE_ON)
                evidence_.requested(now);
        }
        return;
    }
}

void X11LockerWatch::windowMapped(std::uint32_t window, double at)
{
    const auto geometry =
        answer(events_, xcb_get_geometry(events_, window), &xcb_get_geometry_reply);
    const auto root = answer(events_, xcb_get_geometry(events_, root_), &xcb_get_geometry_reply);
    if (!geometry || !root || !covers(*geometry, *root))
        return;
    // A locker may grab the keyboard on its own window rather than on the root.
    const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(events_, window, XCB_CW_EVENT_MASK, &mask);
    evidence_.windowMapped(window, at);
}

void X11LockerWatch::evaluate()
{
    const bool wasUp = lockerUp();
    const auto found =
        evidence_.update(Clock::system().uptime(), [this] { return keyboardGrabbed(); });
    locker_ = found.value_or(0);
    if (found.has_value() != wasUp && onChange)
        onChange(found.has_value());
}

bool X11LockerWatch::keyboardGrabbed()
{
    std::lock_guard lock(grabProbe_);
    const auto grab = answer(checks_,
                             xcb_grab_keyboard(checks_, 0, root_, XCB_CURRENT_TIME,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                             &xcb_grab_keyboard_reply);
    if (!grab)
        return false;
    if (grab->status == XCB_GRAB_STATUS_SUCCESS) {
        // Free: ours for a moment only.
        xcb_ungrab_keyboard(checks_, XCB_CURRENT_TIME);
        answer(checks_, xcb_get_input_focus(checks_), &xcb_get_input_focus_reply);
        return false;
    }
    return grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED ||
           grab->status == XCB_GRAB_STATUS_FROZEN;
}

bool X11LockerWatch::lockerStillHolds()
{
    const xcb_window_t window = locker_.load();
    if (!window || !checks_)
        return false;
    const auto attributes = answer(checks_, xcb_get_window_attributes(checks_, window),
                                   &xcb_get_window_attributes_reply);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    const auto tree = answer(checks_, xcb_query_tree(checks_, root_), &xcb_query_tree_reply);
    const auto root = answer(checks_, xcb_get_geometry(checks_, root_), &xcb_get_geometry_reply);
    if (!tree || !root)
        return false;
    // Children come bottom first: what stands above the locker may be a small panel (our own
    // status panel among them), never another full-screen window.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    int at = count;
    for (int i = 0; i < count; ++i) {
        if (children[i] == window)
            at = i;
    }
    if (at == count)
        return false;
    std::vector<xcb_get_window_attributes_cookie_t> states;
    std::vector<xcb_get_geometry_cookie_t> shapes;
    for (int i = at + 1; i < count; ++i) {
        states.push_back(xcb_get_window_attributes(checks_, children[i]));
        shapes.push_back(xcb_get_geometry(checks_, children[i]));
    }
    bool covered = false;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto state = answer(checks_, states[i], &xcb_get_window_attributes_reply);
        const auto shape = answer(checks_, shapes[i], &xcb_get_geometry_reply);
        if (state && shape && state->map_state == XCB_MAP_STATE_VIEWABLE && covers(*shape, *root))
            covered = true;
    }
    return !covered && keyboardGrabbed() && locker_.load() == window;
}

} // namespace kestran
