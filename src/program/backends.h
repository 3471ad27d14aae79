#pragma once

#include "platform/bluetooth/central.h"
#include "platform/bluetooth/peripheral.h"
#include "platform/keychain/secret_service_watch.h"

#include <functional>
#include <string>

namespace kestran {

class CameraDevice;
class Clock;
class DesktopActions;
class DesktopShell;
class Executor;
class KeyInput;
class LockUI;
class MainQueue;
class MotionPreference;
class PasswordCheck;
class SecretStore;
class Session;
class SkyLight;
class SystemSound;

// The platform services the program runs on, gathered in one place: the system's for the real
// program and the self-test (SystemBackends), a test's fakes for the end-to-end tests.
struct Backends {
    Clock& clock;
    MainQueue& main;
    Session& session;
    LockUI& lockUI;
    KeyInput& keyInput;
    SystemSound& sound;
    CameraDevice& camera;
    MotionPreference& motion;
    SkyLight& lift;
    // Where the desktop shortcut and the autostart entry go; what opens the log and the links.
    DesktopShell& shell;
    DesktopActions& desktop;
    std::function<bool()> onBattery;
    // The Bluetooth roles of the phone link: the peripheral phones connect to, the central that
    // asks them whether they are near.
    PeripheralFactory makePeripheral;
    CentralFactory makeCentral;
    // The name phones show for this computer; empty when the system has none.
    std::function<std::string()> hostName;
    // The keychain, its watch (none: nothing follows it) and the login password's check. Where
    // the keychain is asked and answers: at once on the caller's thread when given (the self-test,
    // which draws without turning the main loop), else on a worker of the program's own with the
    // answers on the main queue.
    SecretStore& secrets;
    SecretServiceWatchFactory watchSecrets;
    PasswordCheck& passwordCheck;
    Executor* keychainAtOnce = nullptr;
};

} // namespace kestran
