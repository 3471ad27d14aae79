#include "app/password_store.h"

#include "app/l10n.h"
#include "platform/auth/password_check.h"

namespace kestran::PasswordStore {

bool isSaved()
{
    return Keychain::exists(service);
}

std::optional<std::string> save(const std::string& password)
{
    if (!verify(password))
        return L("Пароль не подошёл к учётной записи. Ничего не сохранено.");
    Bytes bytes = bytesOf(password);
    const auto status = Keychain::set(service, bytes, label);
    wipe(bytes);
    if (status != KeychainStatus::success)
        return L("Ошибка связки ключей %@", status);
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
    Keychain::remove(service);
}

} // namespace kestran::PasswordStore
