#pragma once

#include "app/kept_items.h"
#include "app/keychain_calls.h"
#include "base/made.h"
#include "platform/keychain/secret_store.h"
#include "platform/loop/serial_queue.h"

#include <optional>

namespace kestran {

// The keychain as the program's owner makes it, on a test's own store: the store that the
// keychain's functions find, the calls, and the kept password and face profile, asked through
// them. Without a worker the calls are made at once on the caller's thread; their answers are
// posted to `main`. What it is given outlives it. One stands at a time.
struct KeychainHere {
    KeychainHere(SecretStore& store, Executor& main, Executor* worker = nullptr)
        : madeStore{std::in_place, store}, calls{worker ? *worker : atOnce, main}
    {}
    // The same on the store that a test's fixture made before it.
    explicit KeychainHere(Executor& main) : calls{atOnce, main} {}

    std::optional<Made<SecretStore>> madeStore;
    ImmediateExecutor atOnce;
    KeychainCalls calls;
    Made<KeychainCalls> madeCalls{calls};
    KeptItems kept{calls};
    Made<KeptItems> madeKept{kept};
};

// The same with the calls on a worker thread of its own, as the program asks the keyring. The
// worker is joined first when it goes, while everything its calls use stands.
struct KeychainOnWorker {
    KeychainOnWorker(SecretStore& store, Executor& main) : here(store, main, &worker) {}
    ~KeychainOnWorker() { worker.stop(); }
    KeychainOnWorker(const KeychainOnWorker&) = delete;
    KeychainOnWorker& operator=(const KeychainOnWorker&) = delete;

    SerialQueue worker{"kestran.keyring"};
    KeychainHere here;
};

} // namespace kestran
