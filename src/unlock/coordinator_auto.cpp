// The coordinator's duties beside the attempts: the automatic face search after locking, the
// readiness list and the Accessibility watch.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "platform/loop/clock.h"
#include "platform/loop/timer.h"
#include "unlock/coordinator.h"
#include "unlock/lock_screen_display.h"
#include "unlock/phone_proofs.h"

#include <algorithm>

namespace kestran {
namespace {

constexpr double kAutoTick = 0.5;
constexpr double kAccessibilityTick = 3.0;
constexpr double kLookAfterLock = 1.5;

// The search deadline for a search time: none when negative, `from` + n seconds otherwise.
double searchDeadline(double from, std::int64_t seconds)
{
    if (seconds < 0)
        return kDistantFuture;
    return std::min(from + double(seconds), kDistantFuture);
}

} // namespace

std::int64_t Coordinator::autoScanSeconds(bool onBattery) const
{
    return onBattery ? s_.settings.autoScanBattery.get() : s_.settings.autoScan.get();
}

void Coordinator::startAuto()
{
    autoTimer_.reset();
    autoStart_ = now();
    autoBattery_ = s_.onBattery();
    const std::int64_t n = autoScanSeconds(autoBattery_);
    if (n == 0 || !UnlockModes::usesCamera(s_.settings.mode))
        return;

    autoUntil_ = searchDeadline(autoStart_, n);
    autoSounded_ = false;
    autoNobodyLogged_ = false;
    log((n < 0 ? L("АВТО: ищу лицо, пока экран горит")
               : L("АВТО: ищу лицо %@ с без движения мыши", n)) +
        (autoBattery_ ? L(" (от батареи)") : L(" (от сети)")) +
        (s_.settings.economy ? L(", экономно") : std::string()));
    autoTimer_ = std::make_unique<Timer>(
        s_.main, kAutoTick, [this] { autoTick(); }, alive_);
}

void Coordinator::autoTick()
{
    if (!s_.lock.locked()) {
        stopAuto();
        return;
    }
    const bool battery = s_.onBattery();
    if (battery != autoBattery_) {
        autoBattery_ = battery;
        const std::int64_t n = autoScanSeconds(battery);
        autoUntil_ = n == 0 ? now() : searchDeadline(autoStart_, n);
        log(L("АВТО: питание %@ — срок поиска пересчитан",
              battery ? L("от батареи") : L("от сети")));
    }
    if (now() >= autoUntil_) {
        if (!scanning_) {
            s_.display.hide();
            log(L("АВТО: время вышло — дальше по мыши, клавише или крышке"));
            stopAuto();
        }
        return;
    }
    if (s_.lock.canLook() && s_.lock.secondsSinceLock() > kLookAfterLock)
        trigger(L("авто"), true);
    else if (!scanning_)
        s_.display.hide();
}

void Coordinator::stopAuto()
{
    autoTimer_.reset();
    autoUntil_ = kDistantPast;
}

std::vector<std::string> Coordinator::readiness() const
{
    const UnlockMode mode = s_.settings.mode;
    const bool camera = UnlockModes::usesCamera(mode);
    const auto active = s_.phones.activePhones();
    const bool anyIPhone =
        std::any_of(active.begin(), active.end(), [](const ActivePhone& p) { return p.isIPhone; });
    std::vector<std::string> missing;
    if (!s_.keychain.passwordSaved())
        missing.push_back(L("Сохрани пароль входа (вкладка «Пароль»)"));
    if (!s_.entry.accessibilityGranted())
        missing.push_back(L("Дай KESTRAN доступ к вводу (/dev/uinput или XTest)"));
    if (camera && !s_.face.profileExists())
        missing.push_back(L("Зарегистрируй лицо (вкладка «Лицо»)"));
    if (camera && s_.face.cameraState() == CameraState::noPermission)
        missing.push_back(L("Разреши доступ к камере"));
    if (camera && s_.face.cameraState() == CameraState::noDevice)
        missing.push_back(L("Подключи камеру: устройство не найдено"));
    // Only an iPhone can give the Face ID proof.
    if (UnlockModes::usesPhone(mode) && !anyIPhone) {
        if (mode == UnlockMode::phone)
            missing.push_back(L("Привяжи iPhone (вкладка «iPhone»)"));
        else if (mode == UnlockMode::both)
            missing.push_back(L("По желанию: привяжи iPhone (вкладка «iPhone»)"));
    }
    if (mode == UnlockMode::near && active.empty())
        missing.push_back(L("Привяжи смартфон (раздел «iPhone/Android»)"));
    return missing;
}

bool Coordinator::criticalMissing() const
{
    if (!s_.keychain.passwordSaved() || !s_.entry.accessibilityGranted())
        return true;
    const UnlockMode mode = s_.settings.mode;
    const auto active = s_.phones.activePhones();
    const bool anyIPhone =
        std::any_of(active.begin(), active.end(), [](const ActivePhone& p) { return p.isIPhone; });
    const bool face = UnlockModes::usesCamera(mode) && s_.face.profileExists() &&
                      s_.face.cameraState() == CameraState::ready;
    const bool faceID = UnlockModes::usesPhone(mode) && anyIPhone;
    const bool near = (mode == UnlockMode::near || s_.settings.nearUnlock) && !active.empty();
    return !(face || faceID || near);
}

void Coordinator::startAccessibilityWatch()
{
    axTimer_ = std::make_unique<Timer>(
        s_.main, kAccessibilityTick, [this] { accessibilityTick(); }, alive_);
}

void Coordinator::accessibilityTick()
{
    const bool granted = s_.entry.accessibilityGranted();
    if (granted == axGranted_)
        return;
    axGranted_ = granted;
    log(L("Доступ к вводу: %@", granted ? L("включён") : L("ВЫКЛЮЧЕН")));
    if (!granted && !s_.lock.screenIsLocked())
        attention.emit();
}

} // namespace kestran
