#include "app/kept_item_state.h"

#include "platform/keychain/secret_store.h"

namespace kestran {

std::optional<bool> KeptItemState::known() const
{
    std::lock_guard lock(mutex_);
    return answered_ && store_ == SecretStore::generation() ? there_ : std::nullopt;
}

bool KeptItemState::answered() const
{
    std::lock_guard lock(mutex_);
    return answered_ && store_ == SecretStore::generation();
}

bool KeptItemState::remember(std::optional<bool> there)
{
    std::lock_guard lock(mutex_);
    const std::uint64_t store = SecretStore::generation();
    const bool differs = !answered_ || store_ != store || there_ != there;
    store_ = store;
    answered_ = true;
    there_ = there;
    return differs;
}

void KeptItemState::forget()
{
    std::lock_guard lock(mutex_);
    answered_ = false;
}

} // namespace kestran
