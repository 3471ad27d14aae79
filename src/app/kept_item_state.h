#pragma once

#include "platform/keychain/secret_store.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace kestran {

// What the keychain answered last of whether one item is there, so that it may be looked at as
// often as needed without asking again: brought up to date by the owner's own writes and reads
// and by the Secret Service's watch, never on a timer. An ask runs apart from the one who looks,
// so its answer counts only while nothing newer came: no later ask, no answer the owner was told
// meanwhile. Any thread.
class KeptItemState {
public:
    using Answer = std::optional<ItemPresence>; // none: the keychain gave no answer

    // The answer standing; none while nothing is known.
    Answer known() const;
    // Whether an answer, or a told "not known", stands.
    bool answered() const;
    // Whether an ask is out whose answer would still count.
    bool asking() const;
    // Starts an ask and gives its ticket; the asks out before it no longer count.
    std::uint64_t ask();
    // The answer of the ask `ticket`, kept while it counts; true when it differs from what stood.
    bool answer(std::uint64_t ticket, Answer there);
    // An answer the owner was told (its own write, removal or read, the daemon gone), kept over
    // any ask still out; true when it differs from what stood.
    bool remember(Answer there);
    // The next look has to ask.
    void forget();

private:
    bool keep(Answer there); // with `mutex_` held

    mutable std::mutex mutex_;
    bool answered_ = false;
    Answer there_;
    std::uint64_t tickets_ = 0;
    std::uint64_t counting_ = 0; // the ticket whose answer counts; 0 for none
};

} // namespace kestran
