#include "fake_keychain.h"

namespace kestran {

SecretStore::Read FakeKeychain::read(const std::string& service, const std::string& account,
                                     bool allowUI)
{
    const std::lock_guard hold(lock_);
    calls.push_back({"read", service, allowUI});
    if (readStatus)
        return {*readStatus, std::nullopt};
    if (!unlock(allowUI))
        return {allowUI ? KeychainStatus::userCanceled : KeychainStatus::locked, std::nullopt};
    auto it = items.find({service, account});
    if (it == items.end())
        return {KeychainStatus::itemNotFound, std::nullopt};
    if (it->second.needsApproval) {
        if (!allowUI)
            return {KeychainStatus::interactionNotAllowed, std::nullopt};
        ++prompts;
        if (!userApproves)
            return {KeychainStatus::userCanceled, std::nullopt};
    }
    return {KeychainStatus::success, it->second.data};
}

std::int32_t FakeKeychain::write(const std::string& service, const std::string& account,
                                 const std::string& label, const Bytes& data)
{
    const std::lock_guard hold(lock_);
    calls.push_back({"write", service, false});
    if (writeStatus && *writeStatus != KeychainStatus::success)
        return *writeStatus;
    if (!unlock(true))
        return KeychainStatus::locked;
    items[{service, account}] = Item{label, data, false};
    return KeychainStatus::success;
}

std::optional<ItemPresence> FakeKeychain::exists(const std::string& service,
                                                 const std::string& account)
{
    const std::lock_guard hold(lock_);
    calls.push_back({"exists", service, false});
    if (unaskable)
        return std::nullopt;
    if (locked)
        return ItemPresence::locked;
    return items.count({service, account}) > 0 ? ItemPresence::present : ItemPresence::absent;
}

bool FakeKeychain::unlock(bool allowUI)
{
    if (!locked)
        return true;
    if (!allowUI)
        return false;
    calls.push_back({"unlock", "", true});
    locked = !userUnlocks;
    return !locked;
}

std::int32_t FakeKeychain::remove(const std::string& service, const std::string& account)
{
    const std::lock_guard hold(lock_);
    calls.push_back({"remove", service, false});
    return items.erase({service, account}) ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

void FakeKeychain::reconnect()
{
    const std::lock_guard hold(lock_);
    calls.push_back({"reconnect", "", false});
}

void FakeKeychain::put(const std::string& service, const std::string& account, Bytes data,
                       bool needsApproval, std::string label)
{
    const std::lock_guard hold(lock_);
    items[{service, account}] = Item{std::move(label), std::move(data), needsApproval};
}

const FakeKeychain::Item* FakeKeychain::item(const std::string& service,
                                             const std::string& account) const
{
    auto it = items.find({service, account});
    return it == items.end() ? nullptr : &it->second;
}

} // namespace kestran
