#pragma once

#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"

#include <deque>
#include <map>
#include <memory>

namespace kestran {

// A main queue and clock with virtual time for deterministic tests. Nothing runs until the test
// turns the loop.
class ManualLoop final : public MainQueue, public Clock {
public:
    explicit ManualLoop(double uptimeStart = 1000.0, double wallStart = 1.8e9);

    void post(Task task) override;
    Cancellable postAfter(double seconds, Task task) override;

    double wall() const override { return wall_; }
    double uptime() const override { return uptime_; }
    void setWall(double wall) { wall_ = wall; }

    // Runs the first queued task; false when the FIFO is empty.
    bool runOneTurn();
    // Runs queued tasks (and what they post) until the FIFO is empty; time stands still.
    void runUntilIdle();
    // Moves time forward, stopping at every due delayed task to queue it and run the FIFO dry.
    void advance(double seconds);
    // Moves the clocks without running anything: a stalled loop.
    void stall(double seconds);

    std::size_t pendingTurns() const { return fifo_.size(); }
    std::size_t pendingDelayed() const;

private:
    struct Delayed {
        Task task;
        std::shared_ptr<Cancellable::Flag> cancelled;
    };
    void moveDue();

    double uptime_;
    double wall_;
    std::deque<Task> fifo_;
    std::map<std::pair<double, unsigned long long>, Delayed> delayed_;
    unsigned long long seq_ = 0;
};

// A serial queue run by hand.
class ManualExecutor final : public Executor {
public:
    void post(Task task) override { tasks_.push_back(std::move(task)); }
    bool runOne();
    void runAll();
    std::size_t pending() const { return tasks_.size(); }

private:
    std::deque<Task> tasks_;
};

} // namespace kestran
