#pragma once

#include <cstdint>
#include <vector>

namespace kestran {

// What the session keeps, from logind's signals and the display's events, that decides whether a
// key of the password may go out: checked again at the moment of each key, together with what
// the display itself says then. Read from any thread.
class LockScreenFacts {
public:
    virtual ~LockScreenFacts() = default;

    // logind's Session.Active: this session is the one in front on its seat.
    virtual bool sessionActive() const = 0;
    // logind's LockedHint: the desktop's own lock screen says it is up.
    virtual bool lockedHint() const = 0;
    // The X windows of known lockers (found by their program) mapped on this session's display.
    virtual std::vector<std::uint32_t> lockerWindows() const = 0;
};

} // namespace kestran
