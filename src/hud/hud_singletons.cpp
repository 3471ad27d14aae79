// The process's status panel and result player on the Qt windows, the main queue, the desktop's
// motion wish and the window-server lift.
#include "app/app_settings.h"
#include "app/log.h"
#include "hud/animation_player.h"
#include "hud/lock_screen_hud.h"
#include "hud/qt_hud_panels.h"
#include "hud/sky_light.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/motion/motion_preference.h"

namespace kestran {
namespace {

HudPanelFactory& qtPanels()
{
    static QtHudPanels panels(AppSettings::shared(), Clock::system(), MotionPreference::desktop());
    return panels;
}

} // namespace

// Both hold Qt windows and live as long as the process: they are never destroyed, so no window
// outlives the application object at exit.
LockScreenHUD& LockScreenHUD::shared()
{
    static auto* hud =
        new LockScreenHUD({MainQueue::shared(), Clock::system(), AppSettings::shared(),
                           Log::shared(), qtPanels(), SkyLight::shared()});
    return *hud;
}

AnimationPlayer& AnimationPlayer::shared()
{
    static auto* player =
        new AnimationPlayer(MainQueue::shared(), AppSettings::shared(), qtPanels());
    return *player;
}

} // namespace kestran
