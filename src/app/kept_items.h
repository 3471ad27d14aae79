#pragma once

#include "app/kept_item.h"
#include "base/signal.h"
#include "platform/keychain/secret_service_watch.h"

namespace kestran {

class KeychainCalls;

// The keychain items whose presence is looked at often, kept for the program: the login password
// (PasswordStore) and the face profile (FaceProfile), whose functions find them here. Made on the
// main thread by the program's owner, after the calls it asks through.
class KeptItems {
public:
    explicit KeptItems(KeychainCalls& calls);
    KeptItems(const KeptItems&) = delete;
    KeptItems& operator=(const KeptItems&) = delete;

    // The items the owner made.
    static KeptItems& shared();

    // What the Secret Service's watch saw, for both items.
    void follow(SecretServiceEvent event);

    // Told on the main thread after what is known of the password changed.
    Signal<> passwordChanged;
    KeptItem password;
    KeptItem faceProfile;
};

} // namespace kestran
