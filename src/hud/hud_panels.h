#pragma once

#include <cstdint>
#include <memory>

namespace kestran {

class LockHUDModel;

// A click-through HUD window that never takes focus. Destroying it takes it off the screen.
class HudPanel {
public:
    virtual ~HudPanel() = default;
    // Brings it to the front without activating the application.
    virtual void orderFront() = 0;
    // Takes it off the screen and drops its content; harmless when already closed.
    virtual void close() = 0;
    // The window system's number of the window, for the lift above the lock screen.
    virtual std::int64_t windowNumber() const = 0;
};

// Makes the two HUD windows in the square under the menu bar of the HUD screen. Both give none
// when there is no screen.
class HudPanelFactory {
public:
    virtual ~HudPanelFactory() = default;
    // The status panel, drawing from `model` for as long as it lives.
    virtual std::unique_ptr<HudPanel> makeStatusPanel(LockHUDModel& model) = 0;
    // One result animation from now, in `style`.
    virtual std::unique_ptr<HudPanel> makeResultPanel(bool success, int style) = 0;
};

// A stored style number as the drawing takes it; numbers beyond its range stay unknown styles.
int hudStyle(long long raw);

} // namespace kestran
