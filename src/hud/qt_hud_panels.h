#pragma once

#include "hud/hud_panels.h"

#include <functional>

class QColor;
class QScreen;
class QWidget;

namespace kestran {

class AppSettings;
class Clock;
class MotionPreference;

// The screen for the HUD panels: the primary screen, else the first; none without screens.
// Linux screens report no camera housing, so none is preferred for one.
QScreen* hudScreen();

// The HUD windows as frameless top-level Qt windows, always on top, click-through and never
// taking focus, so that typed password keys cannot land in them; on X11 they bypass the window
// manager. Where a compositor runs they are translucent around what they draw; where none runs
// (a translucent window would show black there) they are opaque panels of the HUD's own dark
// colour, cut to a rounded square.
class QtHudPanels final : public HudPanelFactory {
public:
    // `compositing` is asked each time a panel is made; by default the window system is.
    QtHudPanels(AppSettings& settings, const Clock& clock, const MotionPreference& motion,
                std::function<bool()> compositing = {});

    std::unique_ptr<HudPanel> makeStatusPanel(LockHUDModel& model) override;
    std::unique_ptr<HudPanel> makeResultPanel(bool success, int style) override;

    // The window of a panel made here, for tests.
    static QWidget* windowOf(HudPanel& panel);

    // The colour of a panel drawn without a compositor, and the radius of its corners.
    static QColor opaqueBackdrop();
    static constexpr int kOpaqueCorner = 36;

private:
    AppSettings& settings_;
    const Clock& clock_;
    const MotionPreference& motion_;
    std::function<bool()> compositing_;
};

} // namespace kestran
