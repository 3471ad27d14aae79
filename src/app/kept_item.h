#pragma once

#include "app/kept_item_state.h"
#include "platform/keychain/secret_service_watch.h"

#include <functional>
#include <memory>
#include <string>

namespace kestran {

class KeychainCalls;
struct KCResult;

// One keychain item whose presence is kept (see KeptItemState): asked through `calls`, told by
// the owner's reads and writes, and followed through the Secret Service's watch. `changed`, when
// given, runs on the main thread each time what is kept differs, never once the item went. Any
// thread; made and destroyed on the main one.
class KeptItem {
public:
    KeptItem(KeychainCalls& calls, std::string service, std::function<void()> changed = {});

    KeptItemState::Answer known() const { return state_.known(); }
    bool answered() const { return state_.answered(); }
    bool asking() const { return state_.asking(); }

    // Asks the keychain apart from the caller; the answer is kept on the main queue.
    void ask();
    // A read is an answer too: an item removed behind our back shows at once.
    void note(const KCResult& read);
    // An answer the owner was told (see KeptItemState::remember).
    void remember(KeptItemState::Answer there);
    void forget() { state_.forget(); }
    void follow(SecretServiceEvent event);

private:
    KeychainCalls& calls_;
    const std::string service_;
    const std::function<void()> changed_;
    KeptItemState state_;
    // An answer that comes back after the item went finds it gone.
    const std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace kestran
