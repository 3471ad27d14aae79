#pragma once

#include "app/log.h"
#include "platform/defaults/user_defaults.h"
#include "platform/keychain/secret_store.h"

namespace kestran {

// What a self-test run draws with instead of the owner's things, for as long as it lives: the
// settings read from their file but never written back, a log kept in memory only, and a
// keychain that holds nothing and is never asked. Made before anything reads a setting, so that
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
        std::optional<bool> exists(const std::string&, const std::string&) override
        {
            return false;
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
};

} // namespace kestran
