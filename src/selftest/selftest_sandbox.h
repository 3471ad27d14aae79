#pragma once

#include "app/log.h"
#include "platform/defaults/user_defaults.h"
#include "platform/loop/executor.h"
#include "selftest/empty_keychain.h"

namespace kestran {

// What a self-test run draws with instead of the owner's things, for as long as it lives: the
// settings read from their file but never written back, a log kept in memory only, and a
// keychain of its own that holds nothing (the owner's is never asked) and answers at once, since
// the run draws without turning the main loop: the program is given those two. Made before
// anything reads a setting, so that the run leaves nothing behind but its pictures and its
// printed lines.
class SelfTestSandbox {
public:
    SelfTestSandbox();
    ~SelfTestSandbox();
    SelfTestSandbox(const SelfTestSandbox&) = delete;
    SelfTestSandbox& operator=(const SelfTestSandbox&) = delete;

    EmptyKeychain keychain;
    ImmediateExecutor keychainAtOnce;

private:
    UserDefaults settings_;
    Log log_;
};

} // namespace kestran
