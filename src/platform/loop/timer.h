#pragma once

#include "platform/loop/main_queue.h"

#include <memory>

namespace kestran {

// A repeating timer on a main queue. It fires every `interval` seconds, counting from its last
// firing, so a stalled loop gets one late tick and not a burst. It stops when invalidated,
// destroyed, or when the owner it holds weakly is gone.
class Timer {
public:
    Timer(MainQueue& queue, double interval, Task tick, std::weak_ptr<const void> owner = {});
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const;

private:
    struct State;
    static void arm(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace kestran
