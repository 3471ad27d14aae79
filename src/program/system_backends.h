#pragma once

#include "hud/sky_light.h"
#include "platform/loop/clock.h"
#include "platform/power/power_source.h"
#include "program/backends.h"

#include <memory>

namespace kestran {

class HostName;
class X11LockScreen;

// The system's platform services, made once in main, on the main thread, before the program and
// destroyed after it, before the application object: the main queue, the session's D-Bus watches
// and X connection, the key input, the sound context, the camera, the desktop's motion wish and
// the power source's D-Bus watch go with them. Reads no setting and logs nothing: the language is
// chosen after them.
class SystemBackends {
public:
    SystemBackends();
    ~SystemBackends();
    SystemBackends(const SystemBackends&) = delete;
    SystemBackends& operator=(const SystemBackends&) = delete;

    Backends backends();
    // The same with another keychain, asked and answered at once and never watched: the
    // self-test's, which keeps the owner's keychain out of its run.
    Backends backends(SecretStore& keychain, Executor& keychainAtOnce);

private:
    Backends backends(SecretStore& keychain, SecretServiceWatchFactory watch,
                      Executor* keychainAtOnce);

    SystemClock clock_;
    // Its tasks run on the application's event loop; it goes before the application object.
    std::unique_ptr<MainQueue> main_;
    std::unique_ptr<DesktopShell> shell_;
    std::unique_ptr<DesktopActions> desktop_;
    // The one connection to the X display that the session watches for lock screens on and the
    // key input types through, so that both see the server in one order; none on Wayland.
    std::shared_ptr<X11LockScreen> x11_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<LockUI> lockUI_;
    std::unique_ptr<KeyInput> keyInput_;
    std::unique_ptr<SystemSound> sound_;
    std::unique_ptr<CameraDevice> camera_;
    std::unique_ptr<MotionPreference> motion_;
    SystemSkyLight lift_;
    std::shared_ptr<HostName> hostName_;
    // Both open nothing until they are first asked.
    std::unique_ptr<SecretStore> secrets_;
    std::unique_ptr<PasswordCheck> passwordCheck_;
    PowerSource power_;
};

} // namespace kestran
