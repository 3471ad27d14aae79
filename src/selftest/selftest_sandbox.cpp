#include "selftest/selftest_sandbox.h"

namespace kestran {

SelfTestSandbox::SelfTestSandbox()
{
    SecretStore::install(&keychain_);
    KeychainCalls::install(&keychainCalls_);
}

SelfTestSandbox::~SelfTestSandbox()
{
    KeychainCalls::install(nullptr);
    SecretStore::install(nullptr);
}

} // namespace kestran
