#pragma once

#include <string>

namespace kestran {

// Why the password entry did not open the screen. The kind is set where the entry stopped, so
// that no caller has to read the text, which is for display and the log only.
struct EntryFailure {
    enum class Kind {
        screenOpen,       // the screen was open already, or opened while typing began
        noInputAccess,    // synthetic input cannot reach the lock screen
        noPassword,       // nothing stored
        keychainApproval, // the keychain wants the user's approval first
        keychainLocked,   // the keyring is locked: the password cannot be read until it is unlocked
        keychainError,    // the keychain failed, or the stored bytes are no text
        untypable,        // a character the layout cannot type
        notOpened,        // typed, and the screen stayed locked
        retryBlocked,     // redrawn while typing, and the user's own typing stopped the retry
        noLockScreen,     // no lock screen came up, or it went while typing: the keys stopped
        sessionInactive,  // another session or a text console is in front of the seat
        othersTyping,     // someone typed during the entry: it stopped before Return
        keymapChanged,    // the keyboard map changed during the entry: it stopped before Return
        stopped,          // KESTRAN is quitting: the entry stopped before its next key
    };

    Kind kind = Kind::notOpened;
    std::string text; // localised

    bool operator==(const EntryFailure&) const = default;
};

} // namespace kestran
