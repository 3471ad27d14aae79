#pragma once

#include "app/ui/attempt_engine.h"

namespace kestran {

class Coordinator;

// The attempt coordinator as the application delegate drives it.
class CoordinatorEngine final : public AttemptEngine {
public:
    explicit CoordinatorEngine(Coordinator& coordinator) : c_(coordinator) {}

    void start() override;
    std::string state() const override;
    bool criticalMissing() const override;
    Connection onAttention(std::function<void()> handler) override;
    Connection onStateChange(std::function<void()> handler) override;

private:
    Coordinator& c_;
};

} // namespace kestran
