#pragma once

#include "app/password_state.h"
#include "unlock/entry_failure.h"

#include <functional>
#include <optional>
#include <string>

namespace kestran {

class AppSettings;
class Clock;
class FaceScanner;
class LockScreenDisplay;
class Log;
class MainQueue;
class PhoneProofs;
class ResultPlayer;

// The lock monitor as the coordinator sees it.
class LockWatch {
public:
    struct Callbacks {
        std::function<void()> onLocked;
        std::function<void()> onUnlocked;
        std::function<void(const std::string& reason)> onTrigger; // reason already localised
    };

    virtual ~LockWatch() = default;
    // Called once; the callbacks are set before the monitor starts watching.
    virtual void start(Callbacks callbacks) = 0;
    // The lock state as last applied by the monitor.
    virtual bool locked() const = 0;
    // The display is awake and the lid not known to be closed.
    virtual bool canLook() const = 0;
    virtual double secondsSinceLock() const = 0;
    // The session's lock state right now.
    virtual bool screenIsLocked() const = 0;
    // Whether a real lock screen came up during the lock that has just ended, rather than only
    // a lock request or a screen saver.
    virtual bool lockScreenCameUp() const = 0;
};

// Typing the stored password into the lock screen.
class PasswordEntry {
public:
    virtual ~PasswordEntry() = default;
    virtual bool accessibilityGranted() const = 0;
    virtual void wakeLockScreen() = 0;
    // `completion` gets none once the screen is unlocked, else why not; exactly once.
    virtual void
    unlock(std::function<void(const std::optional<EntryFailure>& failure)> completion) = 0;
};

// The keychain items the coordinator looks after.
class KeychainItems {
public:
    virtual ~KeychainItems() = default;
    // What is known of the saved password, without asking the keychain.
    virtual PasswordState password() const = 0;
    // Asks the keychain once, apart from the caller, and gives what is known until it answers.
    virtual PasswordState askPassword() = 0;
    // Re-creates an item under this application when reading it would need approval.
    virtual void adopt(const std::string& service, const std::string& label) = 0;
};

// Short sounds by name ("Tink", "Pop", "Basso", "Funk").
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const std::string& name, double volume) = 0;
};

// Everything the coordinator works with; the caller keeps each alive longer than the coordinator.
struct CoordinatorServices {
    Clock& clock;
    MainQueue& main;
    Log& log;
    AppSettings& settings;
    LockWatch& lock;
    PasswordEntry& entry;
    KeychainItems& keychain;
    FaceScanner& face;
    PhoneProofs& phones;
    LockScreenDisplay& display;
    ResultPlayer& player;
    SoundPlayer& sound;
    std::function<bool()> onBattery;
};

} // namespace kestran
