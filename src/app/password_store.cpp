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
    std::optional<bool> saved;
};

Known& known()
{
    static Known k;
    return k;
}

void remember(std::optional<bool> saved, std::uint64_t store)
{
    Known& k = known();
    std::lock_guard lock(k.mutex);
    k.store = store;
    k.saved = saved;
}

} // namespace

bool isSaved()
{
    const std::uint64_t store = SecretStore::generation();
    {
        Known& k = known();
        std::lock_guard lock(k.mutex);
        if (k.store == store && k.saved)
            return *k.saved;
    }
    // Not remembered when the store could not be asked: the next look asks again.
    const auto saved = Keychain::lookup(service);
    if (saved)
        remember(saved, store);
    return saved.value_or(false);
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
    remember(true, SecretStore::generation());
    return std::nullopt;
}

KCResult read(bool allowUI)
{
    return Keychain::get(service, allowUI);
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
    remember(gone ? std::optional(false) : std::nullopt, SecretStore::generation());
}

} // namespace kestran::PasswordStore
