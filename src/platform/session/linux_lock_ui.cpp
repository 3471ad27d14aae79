// Linux desktops publish no state of the lock screen's password window: it reads as unknown and
// redraws cannot be noticed.
#include "platform/session/lock_ui.h"

namespace kestran {

namespace {

class LinuxLockUI final : public LockUI {
public:
    std::optional<bool> isShowing() override { return std::nullopt; }
    bool hasShownToken() override { return false; }
    bool raisedSinceLastCheck() override { return false; }
};

} // namespace

std::unique_ptr<LockUI> makeLinuxLockUI()
{
    return std::make_unique<LinuxLockUI>();
}

} // namespace kestran
