#pragma once

namespace kestran {

// What the session keeps from logind's signals that decides whether a key of the password may go
// out: checked again at the moment of each key, together with what the display itself says then.
// Read from any thread.
class LockScreenFacts {
public:
    virtual ~LockScreenFacts() = default;

    // logind's Session.Active: this session is the one in front on its seat.
    virtual bool sessionActive() const = 0;
    // logind's LockedHint: the desktop's own lock screen says it is up.
    virtual bool lockedHint() const = 0;
    // Whether this session is in front of its seat at this moment: logind's Session.Active, and
    // the kernel's active VT read now against the session's own, since the signal of a switch
    // away may still be on its way. Where the session has no VT, Session.Active alone.
    virtual bool sessionInFrontNow() const = 0;

    // Where no X server can be asked (a Wayland session), a lock screen of this session holds
    // the keyboard: the desktop's own says it is up, and the session is in front at this moment.
    bool waylandLockScreenInFront() const { return sessionInFrontNow() && lockedHint(); }
};

} // namespace kestran
