#pragma once

#include "app/keychain_calls.h"
#include "app/log.h"
#include "platform/defaults/user_defaults.h"
#include "platform/keychain/secret_store.h"

namespace kestran {

// What a self-test run draws with instead of the owner's things, for as long as it lives: the
// settings read from their file but never written back, a log kept in memory only, and a
// keychain of its own that holds nothing (the owner's is never asked) and answers at once, since
// the run draws without turning the main loop. Made before anything reads a setting, so that
// the run leaves nothing behind but its pictures and its printed lines.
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

    UserDefaults settings_;
    Log log_;
    EmptyKeychain keychain_;
    ImmediateExecutor atOnce_;
    KeychainCalls keychainCalls_{atOnce_, atOnce_};
};

} // namespace kestran
