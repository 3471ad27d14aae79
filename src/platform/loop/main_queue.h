#pragma once

#include "platform/loop/executor.h"

#include <memory>

namespace kestran {

// Cancels one delayed task; harmless once the task has run or was cancelled.
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::shared_ptr<bool> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel()
    {
        if (cancelled_)
            *cancelled_ = true;
    }
    bool isCancelled() const { return cancelled_ && *cancelled_; }

private:
    std::shared_ptr<bool> cancelled_;
};

// The main thread's queue. Posted tasks run one per turn in call order; a delayed task joins
// the same FIFO when it falls due (in deadline order, then posting order).
class MainQueue : public Executor {
public:
    virtual Cancellable postAfter(double seconds, Task task) = 0;

    // The queue on the Qt event loop of this process.
    static MainQueue& shared();
};

} // namespace kestran
