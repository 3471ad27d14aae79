#include "app/keychain_calls.h"

#include "base/made.h"

namespace kestran {

KeychainCalls& KeychainCalls::shared()
{
    return Made<KeychainCalls>::get();
}

} // namespace kestran
