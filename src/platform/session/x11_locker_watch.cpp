#include "platform/session/x11_locker_watch.h"

#include "platform/session/x11_lock_screen.h"
#include "platform/session/x11_reply.h"

#include <xcb/xcb.h>

#include <cstring>

namespace kestran {

namespace {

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
    // The root's map, unmap and destroy events, and its property changes (xscreensaver's
    // status). Selected before the windows already there are looked at, so none is missed.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(events_, root_, XCB_CW_EVENT_MASK, &mask);
    const char* status = "_SCREENSAVER_STATUS";
    const auto atom =
        x11Reply(events_, xcb_intern_atom(events_, 0, std::uint16_t(std::strlen(status)), status),
                 &xcb_intern_atom_reply);
    statusAtom_ = atom ? atom->atom : 0;
    findLockersAlreadyUp();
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
    publish();
}

std::vector<std::uint32_t> X11LockerWatch::lockerWindows() const
{
    std::lock_guard lock(published_);
    return lockers_;
}

bool X11LockerWatch::lockScreenInFront(const LockScreenFacts& facts)
{
    if (!checks_)
        return false;
    std::lock_guard lock(checking_);
    return X11LockScreen(checks_, root_).inFront(facts);
}

void X11LockerWatch::readEvents()
{
    if (!events_)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(events_)) {
        handle(event);
        std::free(event);
    }
    if (xcb_connection_has_error(events_)) {
        // The display has gone, and the session with it.
        xcb_disconnect(events_);
        events_ = nullptr;
        mapped_.clear();
    }
}

void X11LockerWatch::handle(const void* raw)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY: {
        const auto* map = static_cast<const xcb_map_notify_event_t*>(raw);
        if (map->event == root_)
            windowMapped(map->window);
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* unmap = static_cast<const xcb_unmap_notify_event_t*>(raw);
        if (unmap->event == root_)
            mapped_.erase(unmap->window);
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroy = static_cast<const xcb_destroy_notify_event_t*>(raw);
        if (destroy->event == root_)
            mapped_.erase(destroy->window);
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(raw);
        if (property->window == root_ && statusAtom_ && property->atom == statusAtom_) {
            std::lock_guard lock(checking_);
            xscreensaverLocked_ = X11LockScreen(checks_, root_).xscreensaverLocked();
        }
        return;
    }
    default:
        return;
    }
}

void X11LockerWatch::windowMapped(std::uint32_t window)
{
    std::lock_guard lock(checking_);
    if (const auto kind = X11LockScreen(checks_, root_).lockerKindOf(window))
        mapped_[window] = *kind;
}

void X11LockerWatch::findLockersAlreadyUp()
{
    const auto tree = x11Reply(checks_, xcb_query_tree(checks_, root_), &xcb_query_tree_reply);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::lock_guard lock(checking_);
        X11LockScreen display(checks_, root_);
        for (int i = 0; i < count; ++i) {
            const auto attributes =
                x11Reply(checks_, xcb_get_window_attributes(checks_, children[i]),
                         &xcb_get_window_attributes_reply);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (const auto kind = display.lockerKindOf(children[i]))
                mapped_[children[i]] = *kind;
        }
        xscreensaverLocked_ = display.xscreensaverLocked();
    }
    publish();
}

void X11LockerWatch::publish()
{
    std::vector<std::uint32_t> lockers;
    for (const auto& [window, kind] : mapped_) {
        if (kind == KnownLockers::Kind::locker || xscreensaverLocked_)
            lockers.push_back(window);
    }
    bool wasUp = false;
    {
        std::lock_guard lock(published_);
        wasUp = !lockers_.empty();
        lockers_ = lockers;
    }
    if (wasUp != !lockers.empty() && onChange)
        onChange(!lockers.empty());
}

} // namespace kestran
