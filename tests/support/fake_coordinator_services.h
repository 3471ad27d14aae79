#pragma once

#include "platform/loop/clock.h"
#include "unlock/coordinator_services.h"

#include <optional>
#include <string>
#include <vector>

namespace kestran {

// A lock monitor driven by the test.
class FakeLockWatch final : public LockWatch {
public:
    explicit FakeLockWatch(const Clock& clock) : clock_(clock) {}

    bool isLocked = false;
    bool screenLocked = false;
    bool look = true;
    bool cameUp = true;
    double lockedAt = kDistantPast;
    int starts = 0;
    Callbacks callbacks;

    void start(Callbacks c) override
    {
        ++starts;
        callbacks = std::move(c);
    }
    bool locked() const override { return isLocked; }
    bool canLook() const override { return look; }
    double secondsSinceLock() const override { return clock_.uptime() - lockedAt; }
    bool screenIsLocked() const override { return screenLocked; }
    bool lockScreenCameUp() const override { return cameUp; }

    void lock()
    {
        isLocked = screenLocked = true;
        lockedAt = clock_.uptime();
        callbacks.onLocked();
    }
    void unlock()
    {
        isLocked = screenLocked = false;
        callbacks.onUnlocked();
    }
    void trigger(const std::string& reason) { callbacks.onTrigger(reason); }

private:
    const Clock& clock_;
};

class FakePasswordEntry final : public PasswordEntry {
public:
    bool granted = true;
    int wakes = 0;
    std::vector<std::function<void(const std::optional<EntryFailure>&)>> entries;

    bool accessibilityGranted() const override { return granted; }
    void wakeLockScreen() override { ++wakes; }
    void unlock(std::function<void(const std::optional<EntryFailure>&)> completion) override
    {
        entries.push_back(std::move(completion));
    }
    void finishEntry(const std::optional<EntryFailure>& failure)
    {
        auto done = std::move(entries.front());
        entries.erase(entries.begin());
        done(failure);
    }
};

class FakeKeychainItems final : public KeychainItems {
public:
    PasswordState state = PasswordState::saved;
    // What the keychain answers when asked; the state as it is without one.
    std::optional<PasswordState> answer;
    int asks = 0;
    std::vector<std::string> adopted;
    PasswordState password() const override { return state; }
    PasswordState askPassword() override
    {
        ++asks;
        if (answer)
            state = *answer;
        return state;
    }
    void adopt(const std::string& service, const std::string& label) override
    {
        adopted.push_back(service + " / " + label);
    }
};

class FakeSoundPlayer final : public SoundPlayer {
public:
    std::vector<std::string> played;
    std::vector<double> volumes;
    void play(const std::string& name, double volume) override
    {
        played.push_back(name);
        volumes.push_back(volume);
    }
};

} // namespace kestran
