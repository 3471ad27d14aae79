#include "manual_loop.h"

#include <algorithm>
#include <cmath>

namespace kestran {

ManualLoop::ManualLoop(double uptimeStart, double wallStart) : uptime_(uptimeStart), wall_(wallStart)
{
}

void ManualLoop::post(Task task) { fifo_.push_back(std::move(task)); }

Cancellable ManualLoop::postAfter(double seconds, Task task)
{
    auto cancelled = std::make_shared<Cancellable::Flag>(false);
    const double delay = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    delayed_.emplace(std::make_pair(uptime_ + delay, seq_++), Delayed{std::move(task), cancelled});
    return Cancellable(cancelled);
}

bool ManualLoop::runOneTurn()
{
    moveDue();
    if (fifo_.empty())
        return false;
    Task task = std::move(fifo_.front());
    fifo_.pop_front();
    task();
    return true;
}

void ManualLoop::runUntilIdle()
{
    while (runOneTurn()) {
    }
}

void ManualLoop::advance(double seconds)
{
    const double end = uptime_ + seconds;
    runUntilIdle();
    while (!delayed_.empty() && delayed_.begin()->first.first <= end) {
        const double due = delayed_.begin()->first.first;
        if (due > uptime_) {
            wall_ += due - uptime_;
            uptime_ = due;
        }
        runUntilIdle();
    }
    wall_ += end - uptime_;
    uptime_ = end;
    runUntilIdle();
}

void ManualLoop::stall(double seconds)
{
    uptime_ += seconds;
    wall_ += seconds;
}

std::size_t ManualLoop::pendingDelayed() const
{
    return std::count_if(delayed_.begin(), delayed_.end(),
                         [](const auto& d) { return !*d.second.cancelled; });
}

void ManualLoop::moveDue()
{
    while (!delayed_.empty() && delayed_.begin()->first.first <= uptime_) {
        auto node = delayed_.extract(delayed_.begin());
        if (*node.mapped().cancelled)
            continue;
        fifo_.push_back([d = std::move(node.mapped())] {
            if (!*d.cancelled)
                d.task();
        });
    }
}

bool ManualExecutor::runOne()
{
    if (tasks_.empty())
        return false;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
    return true;
}

void ManualExecutor::runAll()
{
    while (runOne()) {
    }
}

} // namespace kestran
