#include "app/kept_item.h"

#include "app/keychain.h"
#include "app/keychain_calls.h"

namespace kestran {

KeptItem::KeptItem(KeychainCalls& calls, std::string service, std::function<void()> changed)
    : calls_(calls), service_(std::move(service)), changed_(std::move(changed))
{}

void KeptItem::ask()
{
    const auto ticket = state_.ask();
    calls_.ask([service = service_] { return Keychain::lookup(service); },
               [this, alive = std::weak_ptr(alive_), ticket](KeptItemState::Answer there) {
                   if (alive.lock() && state_.answer(ticket, there) && changed_)
                       changed_();
               });
}

void KeptItem::note(const KCResult& read)
{
    switch (read.kind) {
    case KCResult::Kind::notFound:
        remember(ItemPresence::absent);
        break;
    case KCResult::Kind::locked:
        remember(ItemPresence::locked);
        break;
    case KCResult::Kind::ok:
    case KCResult::Kind::needsApproval:
        remember(ItemPresence::present);
        break;
    case KCResult::Kind::error:
        break;
    }
}

void KeptItem::remember(KeptItemState::Answer there)
{
    // A read may be made on any thread; the change is told on the main one.
    if (state_.remember(there) && changed_)
        calls_.toMain([this, alive = std::weak_ptr(alive_)] {
            if (alive.lock())
                changed_();
        });
}

void KeptItem::follow(SecretServiceEvent event)
{
    switch (event) {
    case SecretServiceEvent::started:
        // What the daemon before it said is nothing of this one's.
        remember(std::nullopt);
        ask();
        break;
    case SecretServiceEvent::itemsChanged:
        ask();
        break;
    case SecretServiceEvent::stopped:
        remember(std::nullopt);
        break;
    }
}

} // namespace kestran
