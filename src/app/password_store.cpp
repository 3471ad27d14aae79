#include "app/password_store.h"

#include "app/l10n.h"
#include "platform/auth/password_check.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace kestran::PasswordStore {

namespace {

// What the store in use said last, or was told by a save or delete.
struct Known {
    std::mutex mutex;
    std::uint64_t store = 0; // its generation
    PasswordState state = PasswordState::notKnown;
};

Known& known()
{
    static Known k;
    return k;
}

void remember(PasswordState state)
{
    Known& k = known();
    bool differs = false;
    {
        std::lock_guard lock(k.mutex);
        const std::uint64_t store = SecretStore::generation();
        differs = k.store != store || k.state != state;
        k.store = store;
        k.state = state;
    }
    if (differs)
        changed().emit();
}

PasswordState stateOf(std::optional<bool> exists)
{
    if (!exists)
        return PasswordState::notKnown;
    return *exists ? PasswordState::saved : PasswordState::notSaved;
}

} // namespace

PasswordState state()
{
    Known& k = known();
    std::lock_guard lock(k.mutex);
    // What one store answered says nothing of the next.
    return k.store == SecretStore::generation() ? k.state : PasswordState::notKnown;
}

bool isSaved()
{
    return state() == PasswordState::saved;
}

PasswordState ask()
{
    const PasswordState answer = stateOf(Keychain::lookup(service));
    remember(answer);
    return answer;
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
        remember(PasswordState::notKnown);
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
    remember(PasswordState::saved);
    return std::nullopt;
}

KCResult read(bool allowUI)
{
    KCResult result = Keychain::get(service, allowUI);
    // The read is an answer too: an item deleted behind our back shows at once.
    if (result.kind == KCResult::Kind::notFound)
        remember(PasswordState::notSaved);
    else if (result.kind != KCResult::Kind::error)
        remember(PasswordState::saved);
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
    remember(gone ? PasswordState::notSaved : PasswordState::notKnown);
}

} // namespace kestran::PasswordStore
