#pragma once

#include "app/keychain_calls.h"
#include "platform/keychain/secret_store.h"

namespace kestran {

// What a self-test run asks instead of the owner's keychain, for as long as it lives: a keychain
// of its own that holds nothing (the owner's is never asked) and answers at once, since the run
// draws without turning the main loop.
class SelfTestSandbox {
public:
    SelfTestSandbox();
    ~SelfTestSandbox();
    SelfTestSandbox(const SelfTestSandbox&) = delete;
    SelfTestSandbox& operator=(const SelfTestSandbox&) = delete;

private:
    // Answers that nothing is stored and stores nothing.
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

    EmptyKeychain keychain_;
    ImmediateExecutor atOnce_;
    KeychainCalls keychainCalls_{atOnce_, atOnce_};
};

} // namespace kestran
