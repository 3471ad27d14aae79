// The one coordinator of the application, on the real lock monitor, password entry, keychain,
// face scans, phone link, lock-screen panel, result player and sounds.
#include "app/app_settings.h"
#include "app/log.h"
#include "face/face_scan.h"
#include "hud/animation_player.h"
#include "hud/lock_screen_hud.h"
#include "phone/phone_link.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/power/power_source.h"
#include "platform/session/session.h"
#include "platform/sound/system_sound.h"
#include "unlock/coordinator.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"
#include "wiring/camera_face_scanner.h"
#include "wiring/coordinator_adapters.h"
#include "wiring/phone_link_proofs.h"

namespace kestran {
namespace {

class DesktopSounds final : public SoundPlayer {
public:
    void play(const std::string& name, double volume) override
    {
        SystemSound::shared().play(name, volume);
    }
};

} // namespace

Coordinator& Coordinator::shared()
{
    static LockMonitor monitor(Session::shared(), MainQueue::shared(), Clock::system());
    static MonitorLockWatch lock(monitor);
    static UnlockerEntry entry(Unlocker::shared(), monitor);
    static StoredKeychainItems keychain;
    static CameraFaceScanner face(FaceScanContext::shared(), AppSettings::shared());
    static PhoneLinkProofs phones(PhoneLink::shared());
    static DesktopSounds sound;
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
        .display = LockScreenHUD::shared(),
        .player = AnimationPlayer::shared(),
        .sound = sound,
        .onBattery = [] { return onBatteryPower(); },
    });
    return coordinator;
}

} // namespace kestran
