#pragma once

#include "hud/hud_panels.h"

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
// manager.
class QtHudPanels final : public HudPanelFactory {
public:
    QtHudPanels(AppSettings& settings, const Clock& clock, const MotionPreference& motion)
        : settings_(settings), clock_(clock), motion_(motion)
    {}

    std::unique_ptr<HudPanel> makeStatusPanel(LockHUDModel& model) override;
    std::unique_ptr<HudPanel> makeResultPanel(bool success, int style) override;

    // The window of a panel made here, for tests.
    static QWidget* windowOf(HudPanel& panel);

private:
    AppSettings& settings_;
    const Clock& clock_;
    const MotionPreference& motion_;
};

} // namespace kestran
