#pragma once

namespace kestran {

// What is known of the saved login password. A keyring that gave no answer (none running yet,
// one that failed, the open-file limit) leaves it not known: never "not saved".
enum class PasswordState { notKnown, notSaved, saved };

} // namespace kestran
