#include "app/password_store.h"

#include "app/kept_items.h"
#include "app/l10n.h"
#include "platform/auth/password_check.h"

#include <optional>

namespace kestran::PasswordStore {

namespace {

// What the store said last, or was told by a save, a delete or a read.
KeptItem& known()
{
    return KeptItems::shared().password;
}

PasswordState stateOf(KeptItemState::Answer there)
{
    if (!there)
        return PasswordState::notKnown;
    switch (*there) {
    case ItemPresence::absent:
        return PasswordState::notSaved;
    case ItemPresence::present:
        return PasswordState::saved;
    case ItemPresence::locked:
        break;
    }
    return PasswordState::locked;
}

} // namespace

PasswordState state()
{
    return stateOf(known().known());
}

bool isSaved()
{
    return state() == PasswordState::saved;
}

void ask()
{
    known().ask();
}

PasswordState askIfNotKnown()
{
    if (state() == PasswordState::notKnown && !known().asking())
        ask();
    return state();
}

Signal<>& changed()
{
    return KeptItems::shared().passwordChanged;
}

void follow(SecretServiceEvent event)
{
    known().follow(event);
}

std::optional<std::string> save(const std::string& password)
{
    if (!verify(password))
        return L("Пароль не подошёл к учётной записи. Ничего не сохранено.");
    Bytes bytes = bytesOf(password);
    const auto status = Keychain::set(service, bytes, label);
    wipe(bytes);
    // A failed write leaves the previous item, and so what is known of it.
    if (status == KeychainStatus::locked) {
        known().remember(ItemPresence::locked);
        return L("Связка ключей осталась запертой — ничего не сохранено");
    }
    if (status != KeychainStatus::success)
        return L("Ошибка связки ключей %@", status);
    known().remember(ItemPresence::present);
    return std::nullopt;
}

KCResult read(bool allowUI)
{
    KCResult result = Keychain::get(service, allowUI);
    known().note(result);
    return result;
}

bool verify(const std::string& password)
{
    const auto& user = Keychain::account();
    return !user.empty() && PasswordCheck::shared().verify(user, password);
}

void remove()
{
    const auto status = Keychain::remove(service);
    if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound)
        known().remember(ItemPresence::absent);
    else
        known().remember(status == KeychainStatus::locked
                             ? KeptItemState::Answer(ItemPresence::locked)
                             : std::nullopt);
}

} // namespace kestran::PasswordStore
