#include "wiring/coordinator_adapters.h"

#include "app/keychain.h"
#include "app/keychain_calls.h"
#include "app/password_store.h"
#include "platform/sound/system_sound.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"

namespace kestran {

void MonitorLockWatch::start(Callbacks callbacks)
{
    monitor_.onLocked = std::move(callbacks.onLocked);
    monitor_.onUnlocked = std::move(callbacks.onUnlocked);
    monitor_.onTrigger = std::move(callbacks.onTrigger);
    monitor_.start();
}

bool MonitorLockWatch::locked() const
{
    return monitor_.locked();
}
bool MonitorLockWatch::canLook() const
{
    return monitor_.canLook();
}
double MonitorLockWatch::secondsSinceLock() const
{
    return monitor_.secondsSinceLock();
}
bool MonitorLockWatch::screenIsLocked() const
{
    return monitor_.session().screenIsLocked();
}
bool MonitorLockWatch::lockScreenCameUp() const
{
    return monitor_.session().lockScreenCameUp();
}

bool UnlockerEntry::accessibilityGranted() const
{
    return unlocker_.accessibilityGranted();
}
void UnlockerEntry::wakeLockScreen()
{
    unlocker_.wakeLockScreen(monitor_);
}
void UnlockerEntry::unlock(std::function<void(const std::optional<EntryFailure>&)> completion)
{
    unlocker_.unlock(monitor_, std::move(completion));
}

PasswordState StoredKeychainItems::password() const
{
    return PasswordStore::state();
}
// The answer comes later, told by PasswordStore::changed(): what is known until then.
PasswordState StoredKeychainItems::askPassword()
{
    PasswordStore::ask();
    return PasswordStore::state();
}
// On the keychain's worker, as every call the main thread makes: adopting may prompt.
void StoredKeychainItems::adopt(const std::string& service, const std::string& label)
{
    calls_.run([service, label] { Keychain::adopt(service, label); });
}

void DesktopSounds::play(const std::string& name, double volume)
{
    sound_.play(name, volume);
}

} // namespace kestran
