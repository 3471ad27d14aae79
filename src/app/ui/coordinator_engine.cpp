#include "app/ui/coordinator_engine.h"

#include "unlock/coordinator.h"

namespace kestran {

void CoordinatorEngine::start()
{
    c_.start();
}

std::string CoordinatorEngine::state() const
{
    return L(c_.state.get());
}

bool CoordinatorEngine::criticalMissing() const
{
    return c_.criticalMissing();
}

Connection CoordinatorEngine::onAttention(std::function<void()> handler)
{
    return c_.attention.connect(std::move(handler));
}

Connection CoordinatorEngine::onStateChange(std::function<void()> handler)
{
    return c_.state.changed.connect([handler = std::move(handler)](const LS&) { handler(); });
}

} // namespace kestran
