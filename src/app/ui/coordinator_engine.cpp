#include "app/ui/attempt_engine.h"

#include "unlock/coordinator.h"

namespace kestran {

namespace {

class CoordinatorEngine final : public AttemptEngine {
public:
    explicit CoordinatorEngine(Coordinator& c) : c_(c) {}

    void start() override { c_.start(); }
    std::string state() const override { return L(c_.state.get()); }
    bool criticalMissing() const override { return c_.criticalMissing(); }
    Connection onAttention(std::function<void()> handler) override
    {
        return c_.attention.connect(std::move(handler));
    }
    Connection onStateChange(std::function<void()> handler) override
    {
        return c_.state.changed.connect([handler = std::move(handler)](const LS&) { handler(); });
    }

private:
    Coordinator& c_;
};

} // namespace

AttemptEngine& AttemptEngine::coordinator()
{
    static CoordinatorEngine engine(Coordinator::shared());
    return engine;
}

} // namespace kestran
