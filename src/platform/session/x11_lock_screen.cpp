#include "platform/session/x11_lock_screen.h"

#include "platform/session/lock_screen_facts.h"
#include "platform/session/x11_reply.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstring>

namespace kestran {

X11LockScreen::X11LockScreen(xcb_connection_t* connection, std::uint32_t root)
    : c_(connection), root_(root)
{}

bool X11LockScreen::inFront(const LockScreenFacts& facts)
{
    if (!facts.sessionActive())
        return false;
    bool lockScreen = facts.lockedHint();
    for (const auto window : facts.lockerWindows()) {
        if (lockScreen)
            break;
        lockScreen = isKnownLocker(window);
    }
    return lockScreen && keyboardGrabbedByAnother();
}

bool X11LockScreen::isKnownLocker(std::uint32_t window)
{
    const auto attributes =
        x11Reply(c_, xcb_get_window_attributes(c_, window), &xcb_get_window_attributes_reply);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    const auto kind = lockerKindOf(window);
    return kind == KnownLockers::Kind::locker ||
           (kind == KnownLockers::Kind::xscreensaver && xscreensaverLocked());
}

std::optional<KnownLockers::Kind> X11LockScreen::lockerKindOf(std::uint32_t window)
{
    const auto pid = ownerPid(window);
    if (!pid)
        return std::nullopt;
    const auto program = KnownLockers::programOf(pid_t(*pid));
    return program ? KnownLockers::kindOf(*program) : std::nullopt;
}

bool X11LockScreen::xscreensaverLocked()
{
    // xscreensaver keeps its state as the first number of _SCREENSAVER_STATUS: the atom LOCK,
    // BLANK, or 0.
    if (!statusAtom_)
        statusAtom_ = atom("_SCREENSAVER_STATUS");
    if (!lockAtom_)
        lockAtom_ = atom("LOCK");
    if (!statusAtom_ || !lockAtom_)
        return false;
    const auto status =
        x11Reply(c_, xcb_get_property(c_, 0, root_, statusAtom_, XCB_ATOM_INTEGER, 0, 1),
                 &xcb_get_property_reply);
    if (!status || status->format != 32 || xcb_get_property_value_length(status.get()) < 4)
        return false;
    std::uint32_t state = 0;
    std::memcpy(&state, xcb_get_property_value(status.get()), sizeof state);
    return state == lockAtom_;
}

bool X11LockScreen::keyboardGrabbedByAnother()
{
    const auto grab = x11Reply(
        c_,
        xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        &xcb_grab_keyboard_reply);
    if (!grab)
        return false;
    if (grab->status == XCB_GRAB_STATUS_SUCCESS) {
        // Free: ours for a moment only.
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
        return false;
    }
    return grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED ||
           grab->status == XCB_GRAB_STATUS_FROZEN;
}

std::uint32_t X11LockScreen::atom(const char* name)
{
    const auto reply = x11Reply(c_, xcb_intern_atom(c_, 1, std::uint16_t(std::strlen(name)), name),
                                &xcb_intern_atom_reply);
    return reply ? reply->atom : 0;
}

std::optional<std::uint32_t> X11LockScreen::ownerPid(std::uint32_t window)
{
    const xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto ids =
        x11Reply(c_, xcb_res_query_client_ids(c_, 1, &wanted), &xcb_res_query_client_ids_reply);
    if (!ids)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        // The id asked for, and the length in bytes of its value: one process id.
        const auto& [id, length] = *it.data;
        if ((id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && length == sizeof(std::uint32_t))
            return *xcb_res_client_id_value_value(it.data);
    }
    return std::nullopt;
}

} // namespace kestran
