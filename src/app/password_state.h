#pragma once

namespace kestran {

// What is known of the saved login password. A keyring that gave no answer (none running yet,
// one that failed, one still asked, the open-file limit) leaves it not known: never "not saved".
// A locked keyring is locked: the password cannot be read, and may not even be seen, until it is
// unlocked.
enum class PasswordState { notKnown, notSaved, saved, locked };

} // namespace kestran
