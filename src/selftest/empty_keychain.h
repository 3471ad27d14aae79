#pragma once

#include "platform/keychain/secret_store.h"

namespace kestran {

// A keychain that answers that nothing is stored and stores nothing: the self-test's, so that the
// owner's keychain is never asked.
class EmptyKeychain final : public SecretStore {
public:
    Read read(const std::string&, const std::string&, bool) override
    {
        return {KeychainStatus::itemNotFound, std::nullopt};
    }
    std::int32_t write(const std::string&, const std::string&, const std::string&,
                       const Bytes&) override
    {
        return KeychainStatus::notAvailable;
    }
    std::optional<ItemPresence> exists(const std::string&, const std::string&) override
    {
        return ItemPresence::absent;
    }
    std::int32_t remove(const std::string&, const std::string&) override
    {
        return KeychainStatus::itemNotFound;
    }
    void reconnect() override {}
};

} // namespace kestran
