#include "app/kept_items.h"

#include "app/keychain_names.h"
#include "base/made.h"

namespace kestran {

KeptItems::KeptItems(KeychainCalls& calls)
    : password(calls, KeychainNames::password.service, [this] { passwordChanged.emit(); }),
      faceProfile(calls, KeychainNames::faceProfile.service)
{}

KeptItems& KeptItems::shared()
{
    return Made<KeptItems>::get();
}

void KeptItems::follow(SecretServiceEvent event)
{
    password.follow(event);
    faceProfile.follow(event);
}

} // namespace kestran
