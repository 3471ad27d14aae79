#pragma once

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
// lock screen is confirmed, and `active` whether the session is in front of its seat.
class FakeSession : public Session, private LockScreenFacts {
public:
    bool screenIsLocked() override
    {
        ++lockReads;
        return lockedNow ? lockedNow() : locked;
    }
    // Follows the lock reading unless the test sets `confirmedNow`.
    bool lockScreenConfirmed() override { return active && lockedHint(); }
    const LockScreenFacts& lockScreenFacts() override { return *this; }
    bool lockScreenCameUp() override { return cameUp; }
    std::optional<double> idleSeconds() override { return idleNow ? idleNow() : idle; }
    std::optional<bool> lidClosed() override { return lid; }
    bool displayAwake() override { return awake; }
    void declareUserActivity(const std::string& name) override { activities.push_back(name); }
    bool startInputMonitor() override
    {
        ++monitorStarts;
        monitorRunning = monitorInstalls;
        return monitorInstalls;
    }
    void stopInputMonitor() override { monitorRunning = false; }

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
    bool sessionActive() const override { return active; }
    bool lockedHint() const override
    {
        return confirmedNow ? confirmedNow() : lockedNow ? lockedNow() : locked;
    }
    bool sessionInFrontNow() const override { return inFrontNow ? inFrontNow() : active; }
};

// The lock screen's window state. `raises` is consumed one answer per check (then false).
class FakeLockUI : public LockUI {
public:
    std::optional<bool> isShowing() override { return showing; }
    bool hasShownToken() override { return token; }
    bool raisedSinceLastCheck() override
    {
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
};

} // namespace kestran
