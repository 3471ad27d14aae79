#pragma once

#include "app/keychain_calls.h"
#include "platform/loop/main_queue.h"
#include "support/scoped_install.h"

namespace kestran {

// The keychain's calls made at once on the test's own thread, their answers posted to `main`.
// The shared keyring worker outlives every test, so a call it made on a test's fake store could
// land after the store is gone, or while the test reads it.
struct KeychainCallsHere {
    explicit KeychainCallsHere(Executor& main = MainQueue::shared()) : calls{atOnce, main} {}

    ImmediateExecutor atOnce;
    KeychainCalls calls;
    ScopedInstall<KeychainCalls> installed{calls};
};

} // namespace kestran
