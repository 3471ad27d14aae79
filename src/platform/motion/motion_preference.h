#pragma once

#include <memory>

namespace kestran {

// Whether the desktop asks applications for less motion: no spinning, circling, breathing or
// shaking, while fades and colour changes stay.
class MotionPreference {
public:
    virtual ~MotionPreference() = default;
    // Read afresh at every call.
    virtual bool reduceMotion() const = 0;
};

// GNOME's "enable-animations" (org.gnome.desktop.interface) turned off; desktops without that
// setting never reduce motion.
std::unique_ptr<MotionPreference> makeGSettingsMotionPreference();

} // namespace kestran
