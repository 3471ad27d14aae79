#include "platform/loop/timer.h"

namespace kestran {

struct Timer::State {
    MainQueue& queue;
    double interval;
    Task tick;
    std::weak_ptr<const void> owner;
    bool hasOwner;
    bool valid = true;
    Cancellable pending;
};

Timer::Timer(MainQueue& queue, double interval, Task tick, std::weak_ptr<const void> owner)
{
    // An empty weak pointer means the timer has no owner to outlive.
    const bool hasOwner = !owner.expired();
    state_ = std::make_shared<State>(
        State{queue, interval, std::move(tick), std::move(owner), hasOwner, true, {}});
    arm(state_);
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate()
{
    if (!state_)
        return;
    state_->valid = false;
    state_->pending.cancel();
}

bool Timer::isValid() const { return state_ && state_->valid; }

// Each firing arms the next one from the moment it ran, so missed ticks are never caught up.
void Timer::arm(const std::shared_ptr<State>& state)
{
    std::weak_ptr<State> weak = state;
    state->pending = state->queue.postAfter(state->interval, [weak] {
        auto s = weak.lock();
        if (!s || !s->valid)
            return;
        if (s->hasOwner && s->owner.expired()) {
            s->valid = false;
            return;
        }
        arm(s);
        s->tick();
    });
}

} // namespace kestran
