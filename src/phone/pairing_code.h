#pragma once

#include "base/bytes.h"
#include "base/uuid.h"
#include "phone/messages.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// A one-time pairing code: the computer's identity, its name and a secret that lives only in
// memory and in the QR code on screen. Its secret is wiped when the value goes.
struct PairingCode {
    Uuid macID;
    Bytes secret; // 32 random bytes
    std::string name;

    PairingCode(Uuid macID, Bytes secret, std::string name);
    PairingCode(const PairingCode&) = default;
    PairingCode(PairingCode&&) = default;
    PairingCode& operator=(const PairingCode&) = default;
    PairingCode& operator=(PairingCode&&) = default;
    ~PairingCode();

    // A code with a fresh 32-byte secret.
    static PairingCode random(const Uuid& macID, std::string name);

    // kestran://pair?v=1&mac=<UUID>&s=<URL-safe Base64 secret>&n=<percent-encoded name>
    std::string url() const;
    // The phone's reading of a pairing URL; absent unless every rule holds.
    static std::optional<PairingCode> fromURL(std::string_view url);

    bool operator==(const PairingCode&) const = default;
};

// Shows the identity and name only; the secret never reaches a stream.
std::ostream& operator<<(std::ostream& out, const PairingCode& code);

namespace KestranCrypto {

// HMAC-SHA256 of the pairing payload of code.macID, phoneID and pub, keyed with the secret.
Bytes pairMAC(const PairingCode& code, const Uuid& phoneID, const Bytes& pub);
// The request's key is a valid P-256 point and its mac equals pairMAC (constant-time compare).
bool verifyPair(const PairRequest& request, const PairingCode& code);

} // namespace KestranCrypto

} // namespace kestran
