#pragma once

#include "fake_auth.h"
#include "fake_camera.h"
#include "fake_central.h"
#include "fake_desktop_actions.h"
#include "fake_desktop_shell.h"
#include "fake_input.h"
#include "fake_keychain.h"
#include "fake_motion_preference.h"
#include "fake_peripheral.h"
#include "fake_session.h"
#include "fake_symbol_source.h"
#include "hud/sky_light.h"
#include "platform/sound/system_sound.h"
#include "program/backends.h"

#include <memory>
#include <string>
#include <vector>

namespace kestran {

// Records the names of the sounds played.
class FakeSystemSound final : public SystemSound {
public:
    void play(const std::string& name, double) override { played.push_back(name); }
    std::vector<std::string> played;
};

// The program's platform services made of fakes, on the test's clock and main queue: a session
// and a lock screen the test sets, a key input that records every key, a camera the test feeds,
// sounds and the lift recorded, no motion wish, mains power, the Bluetooth roles of the phone link
// as fakes the test plays the phones on, a desktop without a Desktop folder, a keychain in memory
// that nothing watches, and no account whose password checks.
struct TestBackends {
    TestBackends(Clock& clock, MainQueue& main) : clock(clock), main(main), bluetooth(main) {}

    Backends backends()
    {
        return Backends{
            .clock = clock,
            .main = main,
            .session = session,
            .lockUI = lockUI,
            .keyInput = keyInput,
            .sound = sound,
            .camera = camera,
            .motion = motion,
            .lift = lift,
            .shell = shell,
            .desktop = desktop,
            .onBattery = [this] { return onBattery; },
            .makePeripheral = bluetooth.factory(),
            .makeCentral =
                [](CentralDelegate& delegate) { return std::make_unique<FakeCentral>(delegate); },
            .hostName = [] { return std::string("Studio"); },
            .secrets = keychain,
            .watchSecrets = {},
            .passwordCheck = passwordCheck,
        };
    }

    Clock& clock;
    MainQueue& main;
    FakeSession session;
    FakeLockUI lockUI;
    FakeKeyInput keyInput;
    FakeSystemSound sound;
    FakeCameraDevice camera;
    FakeMotionPreference motion;
    FakeSymbolSource symbols;
    SkyLight lift{symbols};
    FakeDesktopShell shell;
    FakeDesktopActions desktop;
    bool onBattery = false;
    FakeBluetooth bluetooth;
    // The keyring the program's password, face profile and paired phones are kept in.
    FakeKeychain keychain;
    FakePasswordCheck passwordCheck;
};

} // namespace kestran
