#include "app/keychain_calls.h"

#include "platform/loop/main_queue.h"
#include "platform/loop/serial_queue.h"

#include <atomic>

namespace kestran {

namespace {
std::atomic<KeychainCalls*> replacement{nullptr};
} // namespace

KeychainCalls& KeychainCalls::shared()
{
    if (KeychainCalls* r = replacement.load())
        return *r;
    static SerialQueue worker("kestran.keyring");
    static KeychainCalls calls(worker, MainQueue::shared());
    return calls;
}

void KeychainCalls::install(KeychainCalls* calls)
{
    replacement.store(calls);
}

} // namespace kestran
