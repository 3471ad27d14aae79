#pragma once

#include "platform/loop/timer.h"
#include "platform/session/session.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

class Clock;
class MainQueue;

// Follows the session's lock state and turns the signs of a person coming back (screen wake,
// lid opening, click, key, modifier, mouse, a fall of the idle time) into triggers while locked.
// Main thread only.
class LockMonitor {
public:
    LockMonitor(Session& session, MainQueue& main, Clock& clock);
    ~LockMonitor();
    LockMonitor(const LockMonitor&) = delete;
    LockMonitor& operator=(const LockMonitor&) = delete;

    std::function<void()> onLocked;
    std::function<void()> onUnlocked;
    // The reason is already localised.
    std::function<void(const std::string& reason)> onTrigger;

    // Once, after the callbacks are set: adopts the current state without a callback.
    void start();

    bool locked() const { return locked_; }
    std::optional<bool> lid() const { return lid_; }
    bool displayAsleep() const { return displayAsleep_; }
    // Uptime of the last change to locked, or of the start when the screen was locked then.
    double lockedAt() const { return lockedAt_; }
    bool canLook() const { return !displayAsleep_ && lid_ != true; }
    double secondsSinceLock() const;

    // Uptime until which triggers are dropped; raised by the password entry. Main thread.
    double ignoreInputUntil;

    Session& session() { return session_; }
    Clock& clock() { return clock_; }

private:
    void setLocked(bool locked);
    void applyLockedState();
    void pollTick();
    void idleTick();
    void wake();
    void fire(const char* reasonKey);

    Session& session_;
    MainQueue& main_;
    Clock& clock_;
    bool locked_ = false;
    std::optional<bool> lid_;
    double lockedAt_;
    std::unique_ptr<Timer> timer_;
    bool inputMonitor_ = false;
    std::unique_ptr<Timer> idleTimer_;
    bool displayAsleep_ = false;
    std::optional<double> lastIdle_;
    std::vector<ScopedConnection> connections_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestran
