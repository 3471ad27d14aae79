// The readiness list of what setup is still missing, and the watch of the permission to type
// into the lock screen (Accessibility).
#include "app/app_settings.h"
#include "app/l10n.h"
#include "platform/loop/timer.h"
#include "unlock/coordinator.h"
#include "unlock/phone_proofs.h"

#include <algorithm>

namespace kestran {
namespace {

constexpr double kAccessibilityTick = 3.0;

bool anyIPhone(const std::vector<ActivePhone>& active)
{
    return std::any_of(active.begin(), active.end(),
                       [](const ActivePhone& p) { return p.isIPhone; });
}

} // namespace

std::vector<std::string> Coordinator::readiness() const
{
    const UnlockMode mode = s_.settings.mode;
    const bool camera = UnlockModes::usesCamera(mode);
    const auto active = s_.phones.activePhones();
    // Asking the camera's state looks at every video device: once is enough.
    const CameraState cameraState = camera ? s_.face.cameraState() : CameraState::ready;
    std::vector<std::string> missing;
    switch (s_.keychain.password()) {
    case PasswordState::notSaved:
        missing.push_back(L("Сохрани пароль входа (вкладка «Пароль»)"));
        break;
    case PasswordState::notKnown:
        missing.push_back(L("Пока неизвестно, сохранён ли пароль: связка ключей не отвечает"));
        break;
    case PasswordState::locked:
        missing.push_back(L(
            "Связка ключей заперта — открой её (например, в Seahorse), и KESTRAN прочтёт пароль"));
        break;
    case PasswordState::saved:
        break;
    }
    if (!s_.entry.accessibilityGranted())
        missing.push_back(L("Дай KESTRAN доступ к вводу (/dev/uinput или XTest)"));
    if (camera && !s_.face.profileExists())
        missing.push_back(L("Зарегистрируй лицо (вкладка «Лицо»)"));
    if (camera && !s_.face.descriptorInstalled())
        missing.push_back(s_.face.descriptorAdvice());
    if (cameraState == CameraState::noPermission)
        missing.push_back(L("Разреши доступ к камере"));
    if (cameraState == CameraState::noDevice)
        missing.push_back(L("Подключи камеру: устройство не найдено"));
    // Phones not known yet are not known to be missing: the list says why instead.
    const auto phonesUnknown = s_.phones.phonesUnknown();
    const bool phonesUsed =
        UnlockModes::usesPhone(mode) || mode == UnlockMode::near || s_.settings.nearUnlock;
    if (phonesUnknown) {
        if (phonesUsed)
            missing.push_back(L("Привязанные телефоны пока неизвестны: %@", *phonesUnknown));
        return missing;
    }
    // Only an iPhone can give the Face ID proof.
    if (UnlockModes::usesPhone(mode) && !anyIPhone(active)) {
        if (mode == UnlockMode::phone)
            missing.push_back(L("Привяжи iPhone (вкладка «iPhone/Android»)"));
        else if (mode == UnlockMode::both)
            missing.push_back(L("По желанию: привяжи iPhone (вкладка «iPhone/Android»)"));
    }
    if (mode == UnlockMode::near && active.empty())
        missing.push_back(L("Привяжи смартфон (раздел «iPhone/Android»)"));
    return missing;
}

bool Coordinator::criticalMissing() const
{
    // A password not known to be saved is not known to be missing either.
    if (s_.keychain.password() == PasswordState::notSaved || !s_.entry.accessibilityGranted())
        return true;
    const UnlockMode mode = s_.settings.mode;
    const auto active = s_.phones.activePhones();
    // Nor are phones the keyring has not given yet; a list it did not give (locked, refused)
    // opens nothing until the user sees to the keyring.
    const bool pending = s_.phones.phonesPending();
    const bool face = UnlockModes::usesCamera(mode) && s_.face.profileExists() &&
                      s_.face.cameraState() == CameraState::ready;
    const bool faceID = UnlockModes::usesPhone(mode) && (pending || anyIPhone(active));
    const bool near =
        (mode == UnlockMode::near || s_.settings.nearUnlock) && (pending || !active.empty());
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
