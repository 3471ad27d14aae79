#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestran {

class SecretStore;

// What the Secret Service's own signals say may have changed a keyring answer.
enum class SecretServiceEvent {
    started, // its name got an owner, or another one: a daemon started or restarted
    stopped, // its name lost its owner
    // An item of one of its collections was created, deleted or changed, or a collection was
    // changed (locked or unlocked among others).
    itemsChanged,
};

// Follows the Secret Service on the session bus without asking it anything: the owner of its
// name, the item signals of its collections and its own signal of a changed collection. When the
// owner changes, `store`'s connection to the old one is dropped (SecretStore::reconnect) before
// `changed` hears of it. A burst of item signals is told once. Needs a running Qt application on
// the main thread, where `changed` runs; the watch ends with the returned object.
class SecretServiceWatch {
public:
    virtual ~SecretServiceWatch() = default;
};

// `busAddress` empty: the process's session bus. `store` outlives the watch.
std::unique_ptr<SecretServiceWatch>
watchSecretService(SecretStore& store, std::function<void(SecretServiceEvent)> changed,
                   const std::string& busAddress = {});

// Starts a watch of the system's Secret Service that tells `changed`.
using SecretServiceWatchFactory = std::function<std::unique_ptr<SecretServiceWatch>(
    std::function<void(SecretServiceEvent)> changed)>;

} // namespace kestran
