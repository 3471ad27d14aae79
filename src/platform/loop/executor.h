#pragma once

#include <functional>

namespace kestran {

using Task = std::function<void()>;

// Runs posted tasks one at a time, in posting order.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(Task task) = 0;
};

// Runs each task at once, on the thread that posts it: for work that answers from memory.
class ImmediateExecutor final : public Executor {
public:
    void post(Task task) override { task(); }
};

} // namespace kestran
