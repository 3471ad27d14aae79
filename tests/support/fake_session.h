#pragma once

#include "fake_lock.h"
#include "platform/session/lock_ui.h"
#include "platform/session/session.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kestran {

// A session whose readings the test sets; `lockedNow`, when set, answers the lock reads instead
// of `locked` (to change the state in the middle of a blocking run), and `confirmedNow` whether a
// lock screen is there for certain. The facts the keys are checked against say LockedHint when a
// lock screen is confirmed, and `active` whether the session is in front of its seat. Safe across
// threads: what its calls count and record is kept under the fake's lock, since the lock monitor
// on the main thread and an entry on the typing thread call it at once; the test sets the
// readings while no call is under way, or answers through `lockedNow` and the like with values
// that may be read from any thread.
class FakeSession : public Session, private LockScreenFacts {
public:
    bool screenIsLocked() override
    {
        counted(lockReads);
        return lockedNow ? lockedNow() : locked;
    }
    // Follows the lock reading unless the test sets `confirmedNow`.
    bool lockScreenConfirmed() override { return active && lockedHint(); }
    const LockScreenFacts& lockScreenFacts() override { return *this; }
    bool lockScreenCameUp() override { return cameUp; }
    std::optional<double> idleSeconds() override { return idleNow ? idleNow() : idle; }
    std::optional<bool> lidClosed() override { return lid; }
    bool displayAwake() override { return awake; }
    void declareUserActivity(const std::string& name) override
    {
        const std::lock_guard hold(lock_);
        activities.push_back(name);
    }
    bool startInputMonitor() override
    {
        const std::lock_guard hold(lock_);
        ++monitorStarts;
        monitorRunning = monitorInstalls;
        return monitorInstalls;
    }
    void stopInputMonitor() override
    {
        const std::lock_guard hold(lock_);
        monitorRunning = false;
    }

    bool locked = false;
    bool active = true;
    bool cameUp = true;
    std::function<bool()> lockedNow;
    std::function<bool()> confirmedNow;
    // What the kernel says of the seat's front at each key; `active` unless set.
    std::function<bool()> inFrontNow;
    std::optional<double> idle;
    std::function<std::optional<double>()> idleNow;
    std::optional<bool> lid;
    bool awake = true;
    bool monitorInstalls = true;

    bool monitorRunning = false;
    int monitorStarts = 0;
    int lockReads = 0;
    std::vector<std::string> activities;

private:
    void counted(int& count)
    {
        const std::lock_guard hold(lock_);
        ++count;
    }
    bool sessionActive() const override { return active; }
    bool lockedHint() const override
    {
        return confirmedNow ? confirmedNow() : lockedNow ? lockedNow() : locked;
    }
    bool sessionInFrontNow() const override { return inFrontNow ? inFrontNow() : active; }

    FakeLock lock_;
};

// The lock screen's window state. `raises` is consumed one answer per check (then false). Safe
// across threads: a check holds the fake's lock (an entry asks it on the typing thread); the test
// sets and reads the fields while no call is under way.
class FakeLockUI : public LockUI {
public:
    std::optional<bool> isShowing() override { return showing; }
    bool hasShownToken() override { return token; }
    bool raisedSinceLastCheck() override
    {
        const std::lock_guard hold(lock_);
        ++checks;
        if (!token || raises.empty())
            return false;
        const bool raised = raises.front();
        raises.pop_front();
        return raised;
    }

    std::optional<bool> showing;
    bool token = false;
    std::deque<bool> raises;
    int checks = 0;

private:
    FakeLock lock_;
};

} // namespace kestran
