#include "platform/input/x11_keyboard_locks.h"

#include "platform/session/x11_reply.h"

#include <xcb/xcb.h>
// The header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>

namespace kestran {

namespace {

// Slow Keys take no key held for less than their delay, Bounce Keys none pressed again within
// theirs: the entry's keys would be lost.
constexpr std::uint32_t kDroppingControls =
    XCB_XKB_BOOL_CTRL_SLOW_KEYS | XCB_XKB_BOOL_CTRL_BOUNCE_KEYS;
// Sticky Keys' own options, set together.
constexpr std::uint16_t kStickyOptions =
    XCB_XKB_AX_OPTION_TWO_KEYS | XCB_XKB_AX_OPTION_LATCH_TO_LOCK;

} // namespace

X11KeyboardLocks::X11KeyboardLocks(xcb_connection_t* connection, std::int32_t deviceId,
                                   std::uint32_t layoutCount)
    : c_(connection), device_(deviceId), layouts_(std::max<std::uint32_t>(layoutCount, 1))
{}

X11KeyboardLocks::~X11KeyboardLocks()
{
    if (!oldGroupLock_ && !changedMods_ && !offControls_ && !oldStickyOptions_)
        return;
    if (oldGroupLock_ || changedMods_)
        xcb_xkb_latch_lock_state(c_, xcb_xkb_device_spec_t(device_), std::uint8_t(changedMods_),
                                 std::uint8_t(oldMods_), oldGroupLock_.has_value(),
                                 oldGroupLock_.value_or(0), 0, 0, 0);
    if (offControls_ || oldStickyOptions_)
        setControls(offControls_, offControls_, oldStickyOptions_);
    read();
}

void X11KeyboardLocks::setControlsAside()
{
    controlsAside_ = true;
    const auto reply = x11Reply(c_, xcb_xkb_get_controls(c_, xcb_xkb_device_spec_t(device_)),
                                &xcb_xkb_get_controls_reply);
    if (!reply)
        return;
    offControls_ = reply->enabledControls & kDroppingControls;
    std::optional<std::uint16_t> stickyOptions;
    if ((reply->enabledControls & XCB_XKB_BOOL_CTRL_STICKY_KEYS) &&
        (reply->accessXOption & XCB_XKB_AX_OPTION_TWO_KEYS)) {
        oldStickyOptions_ = reply->accessXOption & kStickyOptions;
        stickyOptions = *oldStickyOptions_ & ~XCB_XKB_AX_OPTION_TWO_KEYS;
    }
    if (offControls_ || stickyOptions)
        setControls(offControls_, 0, stickyOptions);
}

// Only the enabled controls in `enabledMask` and, when given, Sticky Keys' options change.
void X11KeyboardLocks::setControls(std::uint32_t enabledMask, std::uint32_t enabled,
                                   std::optional<std::uint16_t> stickyOptions)
{
    // Sent, and left alone by the server since per-key repeat is not among the changes.
    static const std::uint8_t keepPerKeyRepeat[32] = {};
    xcb_xkb_set_controls(c_, xcb_xkb_device_spec_t(device_), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         stickyOptions.value_or(0), enabledMask, enabled,
                         stickyOptions ? XCB_XKB_BOOL_CTRL_STICKY_KEYS : 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, keepPerKeyRepeat);
}

std::optional<X11KeyboardLocks::Reading> X11KeyboardLocks::read()
{
    const auto reply = x11Reply(c_, xcb_xkb_get_state(c_, xcb_xkb_device_spec_t(device_)),
                                &xcb_xkb_get_state_reply);
    if (!reply)
        return std::nullopt;
    return Reading{{reply->group, reply->lockedMods}, reply->lockedGroup, reply->latchedMods};
}

std::optional<KeyboardState> X11KeyboardLocks::now()
{
    const auto reading = read();
    return reading ? std::optional(reading->state) : std::nullopt;
}

std::optional<KeyboardState> X11KeyboardLocks::hold(KeyboardState wanted, std::uint32_t mask)
{
    if (!controlsAside_)
        setControlsAside();
    const auto reading = read();
    if (!reading)
        return std::nullopt;
    const KeyboardState& is = reading->state;
    const bool moveGroup = is.group != wanted.group;
    const std::uint32_t flipMods = (is.lockedMods ^ wanted.lockedMods) & mask;
    if (!moveGroup && !flipMods && !reading->latchedMods)
        return is;
    if (moveGroup && !oldGroupLock_)
        oldGroupLock_ = reading->lockedGroup;
    const std::uint32_t firstFlips = flipMods & ~changedMods_;
    oldMods_ |= is.lockedMods & firstFlips;
    changedMods_ |= firstFlips;
    // The effective group is the locked one plus the base and latched ones, wrapped.
    const auto groupLock =
        std::uint8_t((reading->lockedGroup + layouts_ + wanted.group - is.group) % layouts_);
    // The latches' new value goes where xcb puts padding, a zero: they are let go.
    xcb_xkb_latch_lock_state(c_, xcb_xkb_device_spec_t(device_), std::uint8_t(flipMods),
                             std::uint8_t(wanted.lockedMods & flipMods), moveGroup, groupLock,
                             reading->latchedMods, 0, 0);
    return now();
}

} // namespace kestran
