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

} // namespace kestran
