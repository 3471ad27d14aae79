#include "program/system_backends.h"

#include "platform/auth/pam_password_check.h"
#include "platform/bluetooth/bluez_central.h"
#include "platform/bluetooth/bluez_peripheral.h"
#include "platform/bluetooth/host_name.h"
#include "platform/camera/camera_device.h"
#include "platform/desktop/desktop_actions.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/input/input_backends.h"
#include "platform/keychain/libsecret_store.h"
#include "platform/loop/qt_main_queue.h"
#include "platform/motion/motion_preference.h"
#include "platform/session/linux_session.h"
#include "platform/session/lock_ui.h"
#include "platform/sound/system_sound.h"

namespace kestran {

SystemBackends::SystemBackends()
    : main_(makeQtMainQueue(clock_)), shell_(makeLinuxDesktopShell()),
      desktop_(makeQtDesktopActions()), x11_(sessionLockScreen()),
      session_(makeLinuxSession({.clock = &clock_, .main = main_.get(), .lockScreen = x11_})),
      lockUI_(makeLinuxLockUI()), keyInput_(makeSessionKeyInput(x11_)), sound_(makeCanberraSound()),
      camera_(makeV4l2Camera()), motion_(makeGSettingsMotionPreference()),
      hostName_(std::make_shared<HostName>()), secrets_(makeLibsecretStore()),
      passwordCheck_(makePamPasswordCheck("kestran"))
{}

SystemBackends::~SystemBackends() = default;

Backends SystemBackends::backends()
{
    return backends(
        *secrets_,
        [this](std::function<void(SecretServiceEvent)> changed) {
            return watchSecretService(*secrets_, std::move(changed));
        },
        nullptr);
}

Backends SystemBackends::backends(SecretStore& keychain, Executor& keychainAtOnce)
{
    return backends(keychain, {}, &keychainAtOnce);
}

Backends SystemBackends::backends(SecretStore& keychain, SecretServiceWatchFactory watch,
                                  Executor* keychainAtOnce)
{
    return Backends{
        .clock = clock_,
        .main = *main_,
        .session = *session_,
        .lockUI = *lockUI_,
        .keyInput = *keyInput_,
        .sound = *sound_,
        .camera = *camera_,
        .motion = *motion_,
        .lift = lift_.lift(),
        .shell = *shell_,
        .desktop = *desktop_,
        .onBattery = [this] { return power_.onBattery(); },
        .makePeripheral =
            [](PeripheralDelegate& delegate) { return makeBluezPeripheral(delegate); },
        .makeCentral = [](CentralDelegate& delegate) { return makeBluezCentral(delegate); },
        .hostName = [hostName = hostName_] { return hostName->current(); },
        .secrets = keychain,
        .watchSecrets = std::move(watch),
        .passwordCheck = *passwordCheck_,
        .keychainAtOnce = keychainAtOnce,
    };
}

} // namespace kestran
