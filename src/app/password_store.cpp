#include "app/password_store.h"

#include "app/kept_item_state.h"
#include "app/keychain_calls.h"
#include "app/l10n.h"
#include "platform/auth/password_check.h"

#include <optional>

namespace kestran::PasswordStore {

namespace {

// What the store in use said last, or was told by a save, a delete or a read.
KeptItemState& known()
{
    static KeptItemState kept;
    return kept;
}

// A read may be made on any thread; the change is told on the main one.
void remember(KeptItemState::Answer there)
{
    if (known().remember(there))
        KeychainCalls::shared().toMain([] { changed().emit(); });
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
    const auto ticket = known().ask();
    KeychainCalls::shared().ask([] { return Keychain::lookup(service); },
                                [ticket](KeptItemState::Answer there) {
                                    if (known().answer(ticket, there))
                                        changed().emit();
                                });
}

PasswordState askIfNotKnown()
{
    if (state() == PasswordState::notKnown && !known().asking())
        ask();
    return state();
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
        // What the daemon before it said is nothing of this one's.
        remember(std::nullopt);
        ask();
        break;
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
    if (status == KeychainStatus::locked) {
        remember(ItemPresence::locked);
        return L("Связка ключей осталась запертой — ничего не сохранено");
    }
    if (status != KeychainStatus::success)
        return L("Ошибка связки ключей %@", status);
    remember(ItemPresence::present);
    return std::nullopt;
}

KCResult read(bool allowUI)
{
    KCResult result = Keychain::get(service, allowUI);
    // The read is an answer too: an item deleted behind our back shows at once.
    switch (result.kind) {
    case KCResult::Kind::notFound:
        remember(ItemPresence::absent);
        break;
    case KCResult::Kind::locked:
        remember(ItemPresence::locked);
        break;
    case KCResult::Kind::ok:
    case KCResult::Kind::needsApproval:
        remember(ItemPresence::present);
        break;
    case KCResult::Kind::error:
        break;
    }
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
        remember(ItemPresence::absent);
    else
        remember(status == KeychainStatus::locked ? KeptItemState::Answer(ItemPresence::locked)
                                                  : std::nullopt);
}

} // namespace kestran::PasswordStore
