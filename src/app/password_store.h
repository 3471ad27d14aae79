#pragma once

#include "app/keychain.h"
#include "app/keychain_names.h"

#include <optional>
#include <string>

namespace kestran {

// The user's login password, kept in the keychain after it passed the account's own check.
namespace PasswordStore {

inline constexpr const char* service = KeychainNames::password.service;
inline constexpr const char* label = KeychainNames::password.label;

// Asks the keychain once and keeps its answer, which a save or delete here brings up to date: the
// readiness list asks often, and a keychain call each time could meet the open-file limit.
bool isSaved();
// None when saved, else the localised reason; a password that fails the check changes nothing.
std::optional<std::string> save(const std::string& password);
KCResult read(bool allowUI);
// Whether the password opens the login user's account.
bool verify(const std::string& password);
void remove();

} // namespace PasswordStore

} // namespace kestran
