#include "program/backends.h"

#include "hud/sky_light.h"
#include "platform/camera/camera_device.h"
#include "platform/input/key_input.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/motion/motion_preference.h"
#include "platform/power/power_source.h"
#include "platform/session/lock_ui.h"
#include "platform/session/session.h"
#include "platform/sound/system_sound.h"

namespace kestran {

Backends Backends::system()
{
    return Backends{
        .clock = Clock::system(),
        .main = MainQueue::shared(),
        .session = Session::shared(),
        .lockUI = LockUI::shared(),
        .keyInput = KeyInput::shared(),
        .sound = SystemSound::shared(),
        .camera = CameraDevice::system(),
        .motion = MotionPreference::desktop(),
        .lift = SkyLight::shared(),
        .onBattery = [] { return onBatteryPower(); },
    };
}

} // namespace kestran
