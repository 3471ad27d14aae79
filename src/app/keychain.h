#pragma once

#include "base/bytes.h"
#include "platform/keychain/secret_store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestran {

// The answer of a keychain read.
struct KCResult {
    // locked: the keyring is locked, so the item cannot be read, and may not even be seen, until
    // it is unlocked.
    enum class Kind { ok, error, notFound, needsApproval, locked };

    Kind kind = Kind::error;
    Bytes data;              // ok only
    std::int32_t status = 0; // error only (0 when a successful read gave no bytes)

    static KCResult ok(Bytes data) { return {Kind::ok, std::move(data), 0}; }
    static KCResult error(std::int32_t status) { return {Kind::error, {}, status}; }
    static KCResult notFound() { return {Kind::notFound, {}, 0}; }
    static KCResult needsApproval() { return {Kind::needsApproval, {}, 0}; }
    static KCResult locked() { return {Kind::locked, {}, 0}; }

    bool isOk() const { return kind == Kind::ok; }
};

// The application's items in the user's keychain, by service name, for the login user's
// account. Every call blocks until the store answers; any thread.
namespace Keychain {

// Creates the item or replaces it in place: a failed write leaves the previous item as it was.
std::int32_t set(const std::string& service, const Bytes& data, const std::string& label);
// Without `allowUI` the read never prompts: an item that needs approval answers needsApproval,
// one of a locked keyring locked. The data is the one copy made of the store's secret memory:
// the caller wipes it.
KCResult get(const std::string& service, bool allowUI);
// Whether the item is there and readable without a prompt.
bool exists(const std::string& service);
// Whether it is there, locked included; none when the store could not be asked.
std::optional<ItemPresence> lookup(const std::string& service);
// itemNotFound when there is no such item.
std::int32_t remove(const std::string& service);
// Re-creates an item that cannot be read without approval as this application's own, asking the
// user once. Logs only when it asked.
void adopt(const std::string& service, const std::string& label);

// The login user's short name, read once.
const std::string& account();

// How a store read turns into a result; its data moves into it.
KCResult resultOf(SecretStore::Read read);

} // namespace Keychain

} // namespace kestran
