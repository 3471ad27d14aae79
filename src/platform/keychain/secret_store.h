#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestran {

// Status numbers of secret-store calls. They keep the values the application has always used so
// that stored logs and the keychain result mapping read the same on every platform.
namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t interactionNotAllowed = -25308;
inline constexpr std::int32_t authFailed = -25293;
inline constexpr std::int32_t userCanceled = -128;
// No secret service answers on the session bus.
inline constexpr std::int32_t notAvailable = -25291;
// The secret service answered with an error of its own.
inline constexpr std::int32_t internalError = -26276;
} // namespace KeychainStatus

// Generic-password items of the login user, addressed by service and account. Every call blocks
// until the store answers and may be made from any thread.
class SecretStore {
public:
    struct Read {
        std::int32_t status = KeychainStatus::success;
        std::optional<Bytes> data;
    };

    virtual ~SecretStore() = default;

    // Without `allowUI` a locked item answers `interactionNotAllowed` instead of prompting.
    virtual Read read(const std::string& service, const std::string& account, bool allowUI) = 0;
    // Creates the item or replaces its data and label in place.
    virtual std::int32_t write(const std::string& service, const std::string& account,
                               const std::string& label, const Bytes& data) = 0;
    // Whether the item exists, locked or not; none when the store gave no answer (none on the
    // bus, an error of its own) or could not even be asked, as at the open-file limit. Never
    // prompts.
    virtual std::optional<bool> exists(const std::string& service, const std::string& account) = 0;
    virtual std::int32_t remove(const std::string& service, const std::string& account) = 0;
    // Drops the connection to the store, so that the next call opens a new one: after the
    // service's owner on the bus changed, the old one still talks to a daemon that is gone.
    virtual void reconnect() = 0;

    // The store in use: the Secret Service unless a replacement is installed.
    static SecretStore& shared();
    // nullptr returns to the Secret Service.
    static void install(SecretStore* replacement);
    // Counts the installs: what one store answered says nothing of the next.
    static std::uint64_t generation();
};

} // namespace kestran
