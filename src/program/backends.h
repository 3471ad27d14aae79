#pragma once

#include <functional>

namespace kestran {

class CameraDevice;
class Clock;
class KeyInput;
class LockUI;
class MainQueue;
class MotionPreference;
class Session;
class SkyLight;
class SystemSound;

// The platform services the program runs on, gathered in one place: the system's for the real
// program and the self-test, a test's fakes for the end-to-end tests.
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
    std::function<bool()> onBattery;

    // The system's own.
    static Backends system();
};

} // namespace kestran
