#pragma once

#include "app/keychain.h"
#include "app/keychain_names.h"
#include "app/password_state.h"
#include "base/signal.h"
#include "platform/keychain/secret_service_watch.h"

#include <optional>
#include <string>

namespace kestran {

// The user's login password, kept in the keychain after it passed the account's own check.
// What is known of it is asked once and then kept true by the keyring's own signals (follow),
// by a save or delete here and by reading it: never on a timer. Asks run on the keychain's
// worker (KeychainCalls), so that a keyring that does not answer holds up nothing; the state
// is told on the main thread.
namespace PasswordStore {

inline constexpr const char* service = KeychainNames::password.service;
inline constexpr const char* label = KeychainNames::password.label;

// What is known; never asks the keychain, so it may be looked at as often as needed.
PasswordState state();
// Whether it is known to be saved.
bool isSaved();
// Asks the keychain, apart from the caller; its answer is kept (not known when it gave none)
// and told by changed().
void ask();
// Asks only while nothing is known and no ask is out: for a window or an attempt that needs the
// answer. What is known now.
PasswordState askIfNotKnown();
// Told on the main thread after the known state changed.
Signal<>& changed();
// What the Secret Service's watch saw: a daemon that came (or came anew) is not known until it
// answered, an item that changed is asked again; without a daemon nothing is known.
void follow(SecretServiceEvent event);

// None when saved, else the localised reason; a password that fails the check changes nothing.
// A locked keyring is asked to unlock first (its own prompt). Blocks until the keyring answers.
std::optional<std::string> save(const std::string& password);
// Blocks until the keyring answers; any thread.
KCResult read(bool allowUI);
// Whether the password opens the login user's account.
bool verify(const std::string& password);
// Blocks until the keyring answers.
void remove();

} // namespace PasswordStore

} // namespace kestran
