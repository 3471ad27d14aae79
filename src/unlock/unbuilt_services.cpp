#include "unlock/unbuilt_services.h"

#include "platform/loop/main_queue.h"

namespace kestran {

void UnbuiltLockScreenDisplay::showResult(bool, std::function<void()> then)
{
    if (then)
        main_.post(std::move(then));
}

} // namespace kestran
