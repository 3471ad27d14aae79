#include "app/password_store.h"

#include "app/kept_item_state.h"
#include "app/l10n.h"
#include "platform/auth/password_check.h"

#include <optional>

namespace kestran::PasswordStore {

namespace {

// What the store in use said last, or was told by a save or delete.
KeptItemState& known()
{
    static KeptItemState kept;
    return kept;
}

void remember(std::optional<bool> saved)
{
    if (known().remember(saved))
        changed().emit();
}

PasswordState stateOf(std::optional<bool> saved)
{
    if (!saved)
        return PasswordState::notKnown;
    return *saved ? PasswordState::saved : PasswordState::notSaved;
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

PasswordState ask()
{
    const auto saved = Keychain::lookup(service);
    remember(saved);
    return stateOf(saved);
}

PasswordState askIfNotKnown()
{
    const PasswordState now = state();
    return now == PasswordState::notKnown ? ask() : now;
}

Signal<>& changed()
{
    static Signal<> signal;
    return signal;
}

void follow(SecretServiceEvent event)
{
    switch (event) {
    case SecretServiceEvent::started:
    case SecretServiceEvent::itemsChanged:
        ask();
        break;
    case SecretServiceEvent::stopped:
        remember(std::nullopt);
        break;
    }
}

std::optional<std::string> save(const std::string& password)
{
    if (!verify(password))
        return L("Пароль не подошёл к учётной записи. Ничего не сохранено.");
    Bytes bytes = bytesOf(password);
    const auto status = Keychain::set(service, bytes, label);
    wipe(bytes);
    // A failed write leaves the previous item, and so what is known of it.
    if (status != KeychainStatus::success)
        return L("Ошибка связки ключей %@", status);
    remember(true);
    return std::nullopt;
}

KCResult read(bool allowUI)
{
    KCResult result = Keychain::get(service, allowUI);
    // The read is an answer too: an item deleted behind our back shows at once.
    if (result.kind == KCResult::Kind::notFound)
        remember(false);
    else if (result.kind != KCResult::Kind::error)
        remember(true);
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
    const bool gone = status == KeychainStatus::success || status == KeychainStatus::itemNotFound;
    remember(gone ? std::optional(false) : std::nullopt);
}

} // namespace kestran::PasswordStore
