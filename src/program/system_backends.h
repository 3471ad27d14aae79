#pragma once

#include "hud/sky_light.h"
#include "platform/power/power_source.h"
#include "program/backends.h"

#include <memory>

namespace kestran {

class HostName;
class X11LockScreen;

// The system's platform services, made once in main, on the main thread, before the program and
// destroyed after it, before the application object: the session's D-Bus watches and X
// connection, the key input, the sound context, the camera, the desktop's motion wish and the
// power source's D-Bus watch go with them.
class SystemBackends {
public:
    SystemBackends();
    ~SystemBackends();
    SystemBackends(const SystemBackends&) = delete;
    SystemBackends& operator=(const SystemBackends&) = delete;

    Backends backends();

private:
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
    PowerSource power_;
};

} // namespace kestran
