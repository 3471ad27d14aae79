#include "platform/input/x11_keyboard_locks.h"

#include "platform/session/x11_reply.h"

#include <xcb/xcb.h>
// The header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>

namespace kestran {

X11KeyboardLocks::X11KeyboardLocks(xcb_connection_t* connection, std::int32_t deviceId,
                                   std::uint32_t layoutCount)
    : c_(connection), device_(deviceId), layouts_(std::max<std::uint32_t>(layoutCount, 1))
{}

X11KeyboardLocks::~X11KeyboardLocks()
{
    if (!oldGroupLock_ && !changedMods_)
        return;
    xcb_xkb_latch_lock_state(c_, xcb_xkb_device_spec_t(device_), std::uint8_t(changedMods_),
                             std::uint8_t(oldMods_), oldGroupLock_.has_value(),
                             oldGroupLock_.value_or(0), 0, 0, 0);
    read();
}

std::optional<X11KeyboardLocks::Reading> X11KeyboardLocks::read()
{
    const auto reply = x11Reply(c_, xcb_xkb_get_state(c_, xcb_xkb_device_spec_t(device_)),
                                &xcb_xkb_get_state_reply);
    if (!reply)
        return std::nullopt;
    return Reading{{reply->group, reply->lockedMods}, reply->lockedGroup};
}

std::optional<KeyboardState> X11KeyboardLocks::now()
{
    const auto reading = read();
    return reading ? std::optional(reading->state) : std::nullopt;
}

std::optional<KeyboardState> X11KeyboardLocks::hold(KeyboardState wanted, std::uint32_t mask)
{
    const auto reading = read();
    if (!reading)
        return std::nullopt;
    const KeyboardState& is = reading->state;
    const bool moveGroup = is.group != wanted.group;
    const std::uint32_t flipMods = (is.lockedMods ^ wanted.lockedMods) & mask;
    if (!moveGroup && !flipMods)
        return is;
    if (moveGroup && !oldGroupLock_)
        oldGroupLock_ = reading->lockedGroup;
    const std::uint32_t firstFlips = flipMods & ~changedMods_;
    oldMods_ |= is.lockedMods & firstFlips;
    changedMods_ |= firstFlips;
    // The effective group is the locked one plus the base and latched ones, wrapped.
    const auto groupLock =
        std::uint8_t((reading->lockedGroup + layouts_ + wanted.group - is.group) % layouts_);
    xcb_xkb_latch_lock_state(c_, xcb_xkb_device_spec_t(device_), std::uint8_t(flipMods),
                             std::uint8_t(wanted.lockedMods & flipMods), moveGroup, groupLock, 0, 0,
                             0);
    return now();
}

} // namespace kestran
