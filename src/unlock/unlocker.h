#pragma once

#include "app/keychain.h"
#include "base/signal.h"
#include "platform/input/key_input.h"
#include "platform/session/lock_ui.h"
#include "platform/session/session.h"
#include "unlock/entry_failure.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestran {

class Clock;
class Executor;
class LockMonitor;
class Log;
class MainQueue;

// What the password entry works with. `pause` blocks the typing queue for that many seconds;
// `readPassword` reads the stored password without a keychain prompt.
struct UnlockerServices {
    Clock& clock;
    MainQueue& main;
    Executor& typingQueue;
    Session& session;
    LockUI& lockUI;
    KeyInput& input;
    std::function<void(double seconds)> pause;
    Log& log;
    std::function<KCResult()> readPassword;
};

// Opens the lock screen by typing the stored login password into it.
class Unlocker {
public:
    // None: the screen is open; otherwise why not.
    using Completion = std::function<void(std::optional<EntryFailure> failure)>;

    explicit Unlocker(UnlockerServices services);
    static Unlocker& shared();

    // Whether synthetic input can reach the lock screen, and how to grant it when not.
    bool accessibilityGranted();
    static std::string accessibilityHowTo();

    // Main thread: wakes the screen and keeps the monitor from taking our own events as triggers.
    void wakeLockScreen(LockMonitor& monitor);
    // Main thread. The completion runs once: at once when the screen is open or input cannot be
    // posted, else later on the main queue (the keyring is read on the typing queue).
    void unlock(LockMonitor& monitor, Completion completion);
    // Any thread, for the quit: an entry stops before its next key and its waits end at their
    // next look, with the keyboard put back as the key input leaves it; entries asked for later
    // type nothing. Their completions are still posted.
    void stop();

private:
    struct Readiness {
        std::optional<bool> shown; // the password window, when the desktop tells
        double waited;
        bool confirmed; // a lock screen is there for certain
    };

    void runEntry(LockMonitor& monitor, const Completion& completion);
    // The stored password, or why it cannot be had.
    std::optional<EntryFailure> readSecret(std::u32string& secret);
    Readiness waitReady(KeyEntry& keys, double settle, double limit);
    std::optional<EntryFailure> typePasswordAndReturn(KeyEntry& keys,
                                                      const std::u32string& password);
    // Types as typePasswordAndReturn does; where the keyboard map changed before Return, once
    // more in an entry of its own with the map of that moment.
    std::optional<EntryFailure> typeWithTheMapOfNow(std::unique_ptr<KeyEntry>& keys,
                                                    const std::u32string& password);
    // Why a key was refused: the screen opened, the session left the seat's front, or the lock
    // screen went.
    EntryFailure notInFront();
    // Waits for the screen to open after `keys` typed Return, waking the lock screen as it goes.
    bool unlockedWithin(double seconds, KeyEntry& keys);
    // The screen is open, or was since the entry began (a new lock may have followed at once).
    bool opened() const;

    UnlockerServices s_;
    // Written on the main thread, read on the typing queue.
    std::atomic<double> lastWake_;
    // Main thread: the lock (by its start) in which the owner typed during an entry.
    std::optional<double> stoppedInLockAt_;
    std::atomic<bool> stopping_{false};
    // Unlocks the session reported; the count when the running entry began.
    std::atomic<std::uint64_t> unlocks_{0};
    std::atomic<std::uint64_t> unlocksBefore_{0};
    ScopedConnection lockWatch_;
};

} // namespace kestran
