#pragma once

#include "platform/keychain/secret_store.h"

#include <memory>

namespace kestran {

// The Secret Service of the session bus. Opens its connection at the first call.
std::unique_ptr<SecretStore> makeLibsecretStore();

} // namespace kestran
