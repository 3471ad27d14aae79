#pragma once

#include "base/signal.h"

#include <functional>
#include <string>

namespace kestran {

// What the application delegate uses of the attempt coordinator.
class AttemptEngine {
public:
    virtual ~AttemptEngine() = default;

    virtual void start() = 0;
    virtual std::string state() const = 0;
    virtual bool criticalMissing() const = 0;
    // Runs `handler` whenever the coordinator asks for the settings window.
    virtual Connection onAttention(std::function<void()> handler) = 0;
    // Runs `handler` after each change of `state`.
    virtual Connection onStateChange(std::function<void()> handler) = 0;
};

} // namespace kestran
