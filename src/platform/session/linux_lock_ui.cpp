// Linux desktops publish no state of the lock screen's password window: it reads as unknown and
// redraws cannot be noticed.
#include "platform/session/lock_ui.h"

#include <atomic>

namespace kestran {

namespace {

class LinuxLockUI final : public LockUI {
public:
    std::optional<bool> isShowing() override { return std::nullopt; }
    bool hasShownToken() override { return false; }
    bool raisedSinceLastCheck() override { return false; }
};

std::atomic<LockUI*> replacement{nullptr};

} // namespace

LockUI& LockUI::shared()
{
    if (LockUI* r = replacement.load())
        return *r;
    static LinuxLockUI lockUI;
    return lockUI;
}

void LockUI::install(LockUI* lockUI)
{
    replacement.store(lockUI);
}

} // namespace kestran
