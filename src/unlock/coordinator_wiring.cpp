// The one coordinator of the application, on the real lock monitor, password entry, keychain and
// phone link. The face proof, the lock-screen panel, the result player and the sounds are not
// built yet; their stand-ins leave them out.
#include "app/app_settings.h"
#include "app/log.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/power/power_source.h"
#include "phone/phone_link.h"
#include "platform/session/session.h"
#include "unlock/coordinator.h"
#include "unlock/coordinator_adapters.h"
#include "unlock/lock_monitor.h"
#include "unlock/phone_link_proofs.h"
#include "unlock/unbuilt_services.h"
#include "unlock/unlocker.h"

namespace kestran {

Coordinator& Coordinator::shared()
{
    static LockMonitor monitor(Session::shared(), MainQueue::shared(), Clock::system());
    static MonitorLockWatch lock(monitor);
    static UnlockerEntry entry(Unlocker::shared(), monitor);
    static StoredKeychainItems keychain;
    static UnbuiltFaceScanner face;
    static PhoneLinkProofs phones(PhoneLink::shared());
    static UnbuiltLockScreenDisplay display(MainQueue::shared());
    static UnbuiltResultPlayer player;
    static SilentSoundPlayer sound;
    static Coordinator coordinator(CoordinatorServices{
        .clock = Clock::system(),
        .main = MainQueue::shared(),
        .log = Log::shared(),
        .settings = AppSettings::shared(),
        .lock = lock,
        .entry = entry,
        .keychain = keychain,
        .face = face,
        .phones = phones,
        .display = display,
        .player = player,
        .sound = sound,
        .onBattery = [] { return onBatteryPower(); },
    });
    return coordinator;
}

} // namespace kestran
