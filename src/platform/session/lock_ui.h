#pragma once

#include <memory>
#include <optional>

namespace kestran {

// The lock screen's password window as the desktop reports it. Where the desktop reports
// nothing, `isShowing` is none and there is no shown token, so no redraw can be detected.
class LockUI {
public:
    virtual ~LockUI() = default;

    // Whether the password window shows; none when the state cannot be read.
    virtual std::optional<bool> isShowing() = 0;
    // Whether redraws of the window can be noticed at all.
    virtual bool hasShownToken() = 0;
    // True when the window was shown anew since the previous call; clears the flag.
    virtual bool raisedSinceLastCheck() = 0;
};

// What Linux desktops tell of it: nothing.
std::unique_ptr<LockUI> makeLinuxLockUI();

} // namespace kestran
