#include "app/kept_item_state.h"

namespace kestran {

KeptItemState::Answer KeptItemState::known() const
{
    std::lock_guard lock(mutex_);
    return answered_ ? there_ : std::nullopt;
}

bool KeptItemState::answered() const
{
    std::lock_guard lock(mutex_);
    return answered_;
}

bool KeptItemState::asking() const
{
    std::lock_guard lock(mutex_);
    return counting_ != 0;
}

std::uint64_t KeptItemState::ask()
{
    std::lock_guard lock(mutex_);
    counting_ = ++tickets_;
    return counting_;
}

bool KeptItemState::answer(std::uint64_t ticket, Answer there)
{
    std::lock_guard lock(mutex_);
    if (ticket != counting_)
        return false;
    counting_ = 0;
    return keep(there);
}

bool KeptItemState::remember(Answer there)
{
    std::lock_guard lock(mutex_);
    counting_ = 0;
    return keep(there);
}

void KeptItemState::forget()
{
    std::lock_guard lock(mutex_);
    answered_ = false;
}

bool KeptItemState::keep(Answer there)
{
    const bool differs = !answered_ || there_ != there;
    answered_ = true;
    there_ = there;
    return differs;
}

} // namespace kestran
