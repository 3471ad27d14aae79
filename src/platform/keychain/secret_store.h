#pragma once

#include "base/bytes.h"
#include "base/made.h"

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
// The item, or the collection that holds what the application stores, is locked, and no prompt
// was allowed or the user did not unlock it. Ours: a locked macOS keychain answers
// interactionNotAllowed, which there also means an item that waits for the user's approval.
inline constexpr std::int32_t locked = -25399;
} // namespace KeychainStatus

// What the store says of one item, asked without prompting.
enum class ItemPresence {
    absent,
    present,
    // Locked, or in a locked collection, which may hide its items from a search altogether
    // (gnome-keyring after a login that did not unlock it): not readable, and perhaps not even
    // known to be there, until the keyring is unlocked.
    locked,
};

// Generic-password items of the login user, addressed by service and account. Every call blocks
// until the store answers and may be made from any thread.
class SecretStore {
public:
    struct Read {
        std::int32_t status = KeychainStatus::success;
        std::optional<Bytes> data;
    };

    virtual ~SecretStore() = default;

    // Without `allowUI` a locked item, or nothing found in a locked collection, answers `locked`
    // instead of prompting; with it the keyring is asked to unlock first.
    virtual Read read(const std::string& service, const std::string& account, bool allowUI) = 0;
    // Creates the item or replaces its data and label in place. A locked collection is asked to
    // unlock first (the keyring's own prompt): `locked` when it stays locked, and nothing is
    // written beside an item it hides.
    virtual std::int32_t write(const std::string& service, const std::string& account,
                               const std::string& label, const Bytes& data) = 0;
    // Whether the item is there; none when the store gave no answer (none on the bus, an error
    // of its own) or could not even be asked, as at the open-file limit. Never prompts.
    virtual std::optional<ItemPresence> exists(const std::string& service,
                                               const std::string& account) = 0;
    virtual std::int32_t remove(const std::string& service, const std::string& account) = 0;
    // Drops the connection to the store, so that the next call opens a new one: after the
    // service's owner on the bus changed, the old one still talks to a daemon that is gone.
    virtual void reconnect() = 0;

    // The store the program's owner made.
    static SecretStore& shared() { return Made<SecretStore>::get(); }
};

} // namespace kestran
