#include "unlock/lock_monitor.h"

#include "app/l10n.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"

namespace kestran {

namespace {
constexpr double kLockedPoll = 0.5;
constexpr double kUnlockedPoll = 3.0;
constexpr double kIdlePoll = 0.25;
constexpr double kWakeRecheck = 0.4;
constexpr double kTriggerGap = 1.0;
} // namespace

LockMonitor::LockMonitor(Session& session, MainQueue& main, Clock& clock)
    : ignoreInputUntil(kDistantPast), session_(session), main_(main), clock_(clock),
      lockedAt_(kDistantPast)
{}

LockMonitor::~LockMonitor()
{
    if (inputMonitor_)
        session_.stopInputMonitor();
}

double LockMonitor::secondsSinceLock() const
{
    return clock_.uptime() - lockedAt_;
}

void LockMonitor::start()
{
    locked_ = session_.screenIsLocked();
    // Found locked (a restart after a crash, autostart racing a lock): the lock counts from
    // now, or the coordinator would take it for one older than the expiry and refuse proofs.
    if (locked_)
        lockedAt_ = clock_.uptime();
    lid_ = session_.lidClosed();
    connections_.emplace_back(
        session_.lockChanged.connect([this](bool locked) { setLocked(locked); }));
    connections_.emplace_back(session_.screensWoke.connect([this] { wake(); }));
    connections_.emplace_back(session_.systemWoke.connect([this] { wake(); }));
    connections_.emplace_back(session_.screensSlept.connect([this] { displayAsleep_ = true; }));
    connections_.emplace_back(session_.input.connect([this](InputEvent event) {
        if (!locked_)
            return;
        switch (event) {
        case InputEvent::leftMouseDown:
            return fire("клик");
        case InputEvent::keyDown:
            return fire("клавиша");
        case InputEvent::modifiersChanged:
            return fire("клавиша-модификатор");
        case InputEvent::mouseMoved:
            return fire("мышь");
        }
    }));
    applyLockedState();
}

void LockMonitor::setLocked(bool locked)
{
    if (locked == locked_)
        return;
    locked_ = locked;
    applyLockedState();
    if (locked) {
        lockedAt_ = clock_.uptime();
        if (onLocked)
            onLocked();
    } else if (onUnlocked) {
        onUnlocked();
    }
}

void LockMonitor::applyLockedState()
{
    if (timer_)
        timer_->invalidate();
    timer_ = std::make_unique<Timer>(
        main_, locked_ ? kLockedPoll : kUnlockedPoll, [this] { pollTick(); }, alive_);
    if (locked_) {
        // A failed installation is retried at the next change to locked.
        if (!inputMonitor_)
            inputMonitor_ = session_.startInputMonitor();
        if (!idleTimer_)
            idleTimer_ = std::make_unique<Timer>(
                main_, kIdlePoll, [this] { idleTick(); }, alive_);
    } else {
        if (inputMonitor_)
            session_.stopInputMonitor();
        inputMonitor_ = false;
        idleTimer_.reset();
        lastIdle_.reset();
    }
}

void LockMonitor::pollTick()
{
    setLocked(session_.screenIsLocked());
    const auto reading = session_.lidClosed();
    const bool opened = lid_ == true && reading == false && locked_;
    lid_ = reading;
    if (opened)
        fire("открытие крышки");
}

void LockMonitor::idleTick()
{
    const auto idle = locked_ ? session_.idleSeconds() : std::nullopt;
    if (!idle) {
        lastIdle_.reset();
        return;
    }
    if (lastIdle_ && *idle < 1.0 && *idle < *lastIdle_ - 0.05)
        fire("клавиша");
    lastIdle_ = idle;
}

void LockMonitor::wake()
{
    displayAsleep_ = false;
    std::weak_ptr<int> alive = alive_;
    main_.postAfter(kWakeRecheck, [this, alive] {
        if (alive.expired())
            return;
        setLocked(session_.screenIsLocked());
        if (locked_)
            fire("пробуждение экрана");
    });
}

void LockMonitor::fire(const char* reasonKey)
{
    const std::string reason = L(reasonKey);
    const double now = clock_.uptime();
    if (now - lockedAt_ > kTriggerGap && now > ignoreInputUntil && onTrigger)
        onTrigger(reason);
}

} // namespace kestran
