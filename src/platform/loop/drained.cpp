#include "platform/loop/drained.h"

#include <chrono>
#include <future>
#include <memory>

namespace kestran {

bool drained(Executor& queue, double seconds)
{
    // Shared with the task, which may run long after the wait gave up.
    auto reached = std::make_shared<std::promise<void>>();
    auto done = reached->get_future();
    queue.post([reached] { reached->set_value(); });
    return done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

} // namespace kestran
