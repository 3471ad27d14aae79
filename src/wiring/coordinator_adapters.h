#pragma once

#include "unlock/coordinator_services.h"

namespace kestran {

class KeychainCalls;
class LockMonitor;
class SystemSound;
class Unlocker;

// The lock monitor behind the coordinator's view of it.
class MonitorLockWatch final : public LockWatch {
public:
    explicit MonitorLockWatch(LockMonitor& monitor) : monitor_(monitor) {}
    void start(Callbacks callbacks) override;
    bool locked() const override;
    bool canLook() const override;
    double secondsSinceLock() const override;
    bool screenIsLocked() const override;
    bool lockScreenCameUp() const override;

private:
    LockMonitor& monitor_;
};

// The password entry, typing for the coordinator's monitor.
class UnlockerEntry final : public PasswordEntry {
public:
    UnlockerEntry(Unlocker& unlocker, LockMonitor& monitor) : unlocker_(unlocker), monitor_(monitor)
    {}
    bool accessibilityGranted() const override;
    void wakeLockScreen() override;
    void unlock(std::function<void(const std::optional<EntryFailure>&)> completion) override;

private:
    Unlocker& unlocker_;
    LockMonitor& monitor_;
};

// The login-user keychain items of the password store; adopted through `calls`.
class StoredKeychainItems final : public KeychainItems {
public:
    explicit StoredKeychainItems(KeychainCalls& calls) : calls_(calls) {}
    PasswordState password() const override;
    PasswordState askPassword() override;
    void adopt(const std::string& service, const std::string& label) override;

private:
    KeychainCalls& calls_;
};

// The desktop's sound theme playing the coordinator's sounds.
class DesktopSounds final : public SoundPlayer {
public:
    explicit DesktopSounds(SystemSound& sound) : sound_(sound) {}
    void play(const std::string& name, double volume) override;

private:
    SystemSound& sound_;
};

} // namespace kestran
