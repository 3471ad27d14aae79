#include "app/keychain.h"

#include "app/l10n.h"
#include "app/log.h"
#include "platform/auth/password_check.h"

namespace kestran::Keychain {

namespace {
SecretStore& store()
{
    return SecretStore::shared();
}
} // namespace

const std::string& account()
{
    static const std::string name = loginUserName();
    return name;
}

KCResult resultOf(SecretStore::Read read)
{
    switch (read.status) {
    case KeychainStatus::success:
        return read.data ? KCResult::ok(std::move(*read.data)) : KCResult::error(0);
    case KeychainStatus::itemNotFound:
        return KCResult::notFound();
    case KeychainStatus::locked:
        return KCResult::locked();
    case KeychainStatus::interactionNotAllowed:
    case KeychainStatus::authFailed:
    case KeychainStatus::userCanceled:
        return KCResult::needsApproval();
    default:
        return KCResult::error(read.status);
    }
}

std::int32_t set(const std::string& service, const Bytes& data, const std::string& label)
{
    return store().write(service, account(), label, data);
}

KCResult get(const std::string& service, bool allowUI)
{
    return resultOf(store().read(service, account(), allowUI));
}

bool exists(const std::string& service)
{
    return lookup(service) == ItemPresence::present;
}

std::optional<ItemPresence> lookup(const std::string& service)
{
    return store().exists(service, account());
}

std::int32_t remove(const std::string& service)
{
    return store().remove(service, account());
}

void adopt(const std::string& service, const std::string& label)
{
    if (get(service, false).kind != KCResult::Kind::needsApproval)
        return;
    auto approved = get(service, true);
    if (!approved.isOk()) {
        Log::write(L("СВЯЗКА КЛЮЧЕЙ: «%@» — доступ не дан", label));
        return;
    }
    const auto status = set(service, approved.data, label);
    wipe(approved.data);
    const std::string outcome =
        status == KeychainStatus::success ? L("готово") : L("ошибка %@", status);
    Log::write(
        L("СВЯЗКА КЛЮЧЕЙ: «%@» перезаписана от имени KESTRAN (%@) — вопросов больше не будет",
          label, outcome));
}

} // namespace kestran::Keychain
