#include "program/system_backends.h"

#include "platform/bluetooth/bluez_central.h"
#include "platform/bluetooth/bluez_peripheral.h"
#include "platform/bluetooth/host_name.h"
#include "platform/camera/camera_device.h"
#include "platform/input/input_backends.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/motion/motion_preference.h"
#include "platform/session/linux_session.h"
#include "platform/session/lock_ui.h"
#include "platform/sound/system_sound.h"

namespace kestran {

SystemBackends::SystemBackends()
    : x11_(sessionLockScreen()), session_(makeLinuxSession({.lockScreen = x11_})),
      lockUI_(makeLinuxLockUI()), keyInput_(makeSessionKeyInput(x11_)), sound_(makeCanberraSound()),
      camera_(makeV4l2Camera()), motion_(makeGSettingsMotionPreference()),
      hostName_(std::make_shared<HostName>())
{}

SystemBackends::~SystemBackends() = default;

Backends SystemBackends::backends()
{
    return Backends{
        .clock = Clock::system(),
        .main = MainQueue::shared(),
        .session = *session_,
        .lockUI = *lockUI_,
        .keyInput = *keyInput_,
        .sound = *sound_,
        .camera = *camera_,
        .motion = *motion_,
        .lift = lift_.lift(),
        .onBattery = [this] { return power_.onBattery(); },
        .makePeripheral =
            [](PeripheralDelegate& delegate) { return makeBluezPeripheral(delegate); },
        .makeCentral = [](CentralDelegate& delegate) { return makeBluezCentral(delegate); },
        .hostName = [hostName = hostName_] { return hostName->current(); },
    };
}

} // namespace kestran
