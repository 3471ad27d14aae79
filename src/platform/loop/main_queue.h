#pragma once

#include "platform/loop/executor.h"

#include <atomic>
#include <memory>

namespace kestran {

// Cancels one delayed task; harmless once the task has run or was cancelled. The flag may be set
// on one thread while the queue reads it on another.
class Cancellable {
public:
    using Flag = std::atomic<bool>;

    Cancellable() = default;
    explicit Cancellable(std::shared_ptr<Flag> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel()
    {
        if (cancelled_)
            *cancelled_ = true;
    }
    bool isCancelled() const { return cancelled_ && *cancelled_; }

private:
    std::shared_ptr<Flag> cancelled_;
};

// The main thread's queue. Posted tasks run one per turn in call order; a delayed task joins
// the same FIFO when it falls due (in deadline order, then posting order). `post` and
// `postAfter` may be called from any thread; the tasks always run on the main thread.
class MainQueue : public Executor {
public:
    virtual Cancellable postAfter(double seconds, Task task) = 0;

    // The program's queue on the Qt event loop, as its owner made it.
    static MainQueue& shared();
};

} // namespace kestran
