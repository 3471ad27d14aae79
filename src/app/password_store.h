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
// by a save or delete here and by reading it: never on a timer. The state is kept and told on
// the main thread.
namespace PasswordStore {

inline constexpr const char* service = KeychainNames::password.service;
inline constexpr const char* label = KeychainNames::password.label;

// What is known; never asks the keychain, so it may be looked at as often as needed.
PasswordState state();
// Whether it is known to be saved.
bool isSaved();
// Asks the keychain once and keeps its answer (not known when it gave none).
PasswordState ask();
// Asks only while nothing is known: for a window or an attempt that needs the answer.
PasswordState askIfNotKnown();
// Told after the known state changed.
Signal<>& changed();
// What the Secret Service's watch saw: a daemon that came (or came anew) or an item that
// changed is asked again; without a daemon nothing is known.
void follow(SecretServiceEvent event);

// None when saved, else the localised reason; a password that fails the check changes nothing.
std::optional<std::string> save(const std::string& password);
KCResult read(bool allowUI);
// Whether the password opens the login user's account.
bool verify(const std::string& password);
void remove();

} // namespace PasswordStore

} // namespace kestran
