#pragma once

#include <mutex>

namespace kestran {

// The lock a fake's calls hold, for a fake that threads call at once. A test may reset the fake
// by assigning a fresh one: a copy gets a lock of its own. Recursive, so that a test's callback
// run under it may call the fake again.
class FakeLock {
public:
    FakeLock() = default;
    FakeLock(const FakeLock&) {}
    FakeLock& operator=(const FakeLock&) { return *this; }

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

} // namespace kestran
