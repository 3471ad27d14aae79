#pragma once

#include "fake_lock.h"
#include "platform/keychain/secret_store.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestran {

// An in-memory secret store. Items can be marked as needing approval (written by another
// program), the whole store as a locked keyring; scripted statuses replace the answers of the
// next calls. Safe across threads: each call holds the fake's lock, since the program asks it on
// the keyring's worker, the typing thread and the main thread at once; the test sets and reads
// the fields below while no call is under way.
class FakeKeychain : public SecretStore {
public:
    struct Item {
        std::string label;
        Bytes data;
        bool needsApproval = false;
    };
    using Key = std::pair<std::string, std::string>; // service, account

    Read read(const std::string& service, const std::string& account, bool allowUI) override;
    std::int32_t write(const std::string& service, const std::string& account,
                       const std::string& label, const Bytes& data) override;
    std::optional<ItemPresence> exists(const std::string& service,
                                       const std::string& account) override;
    std::int32_t remove(const std::string& service, const std::string& account) override;
    void reconnect() override;

    // Adds an item as another program would leave it.
    void put(const std::string& service, const std::string& account, Bytes data,
             bool needsApproval = false, std::string label = "other");
    const Item* item(const std::string& service, const std::string& account) const;

    std::map<Key, Item> items;
    // What the user answers to a prompt.
    bool userApproves = true;
    // When set, the status of every read (no data unless success) / write.
    std::optional<std::int32_t> readStatus;
    std::optional<std::int32_t> writeStatus;
    // exists cannot ask, as at the open-file limit.
    bool unaskable = false;
    // A locked keyring, which hides its items: reads without UI and lookups answer locked; a
    // read with UI or a write asks the user to unlock it first (`userUnlocks`).
    bool locked = false;
    bool userUnlocks = true;

    struct Call {
        std::string op; // "read", "write", "exists", "remove", "reconnect", "unlock"
        std::string service;
        bool allowUI = false;
    };
    std::vector<Call> calls;
    int prompts = 0;

private:
    // Whether the store is unlocked, asking the user when `allowUI`.
    bool unlock(bool allowUI);

    FakeLock lock_;
};

} // namespace kestran
