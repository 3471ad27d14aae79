#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace kestran {

// What the keychain answered last of whether one item is there, for the store in use, so that it
// may be looked at as often as needed without asking again: brought up to date by the owner's own
// writes and reads and by the Secret Service's watch, never on a timer. What one store answered
// says nothing of the next one installed. Any thread.
class KeptItemState {
public:
    // The answer standing for the store in use; none while nothing is known.
    std::optional<bool> known() const;
    // Whether an answer, or a told "not known", stands for the store in use.
    bool answered() const;
    // Keeps an answer (none: the keychain gave none); true when it differs from what stood.
    bool remember(std::optional<bool> there);
    // The next look has to ask.
    void forget();

private:
    mutable std::mutex mutex_;
    std::uint64_t store_ = 0;
    bool answered_ = false;
    std::optional<bool> there_;
};

} // namespace kestran
