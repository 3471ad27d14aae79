#pragma once

#include "support/fake_coordinator_services.h"
#include "support/fake_lock_screen_display.h"
#include "support/fake_proofs.h"
#include "unlock/coordinator_services.h"

namespace kestran {

// The real parts a test runs in the place of a coordinator's fakes; none keeps the fake.
struct RealParts {
    LockWatch* lock = nullptr;
    PasswordEntry* entry = nullptr;
    KeychainItems* items = nullptr;
    FaceScanner* face = nullptr;
    PhoneProofs* phones = nullptr;
};

// Everything a coordinator works with, on fakes. A test that runs a real part (the lock monitor,
// the password entry, the keychain, the face scans, the phone link) puts it in the fake's place.
struct CoordinatorWorld {
    explicit CoordinatorWorld(const Clock& clock) : lock(clock) {}

    CoordinatorServices services(Clock& clock, MainQueue& main, Log& log, AppSettings& settings,
                                 RealParts real = {})
    {
        return CoordinatorServices{
            .clock = clock,
            .main = main,
            .log = log,
            .settings = settings,
            .lock = real.lock ? *real.lock : lock,
            .entry = real.entry ? *real.entry : entry,
            .keychain = real.items ? *real.items : items,
            .face = real.face ? *real.face : face,
            .phones = real.phones ? *real.phones : phones,
            .display = display,
            .player = player,
            .sound = sounds,
            .onBattery = [this] { return onBattery; },
        };
    }

    FakeLockWatch lock;
    FakePasswordEntry entry;
    FakeKeychainItems items;
    FakeFaceScanner face;
    FakePhoneProofs phones;
    FakeLockScreenDisplay display;
    FakeResultPlayer player;
    FakeSoundPlayer sounds;
    bool onBattery = false;
};

} // namespace kestran
