// The program's attempt coordinator and password entry, as the owner in main made them.
#include "base/made.h"
#include "unlock/coordinator.h"
#include "unlock/unlocker.h"

namespace kestran {

Coordinator& Coordinator::shared()
{
    return Made<Coordinator>::get();
}

Unlocker& Unlocker::shared()
{
    return Made<Unlocker>::get();
}

} // namespace kestran
