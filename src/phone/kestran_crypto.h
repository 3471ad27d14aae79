#pragma once

#include "base/bytes.h"
#include "base/uuid.h"
#include "phone/messages.h"
#include "platform/loop/clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Signed payloads and their checks. Keys are P-256 public keys in the 65-byte uncompressed X9.63
// form; signatures are ECDSA over SHA-256 of the payload in the 64-byte raw r‖s form.
namespace kestran::KestranCrypto {

// Bytes from the system's secure random generator; stops the process when it fails.
Bytes randomBytes(std::size_t count);
// Wall-clock milliseconds since 1970, truncated.
std::int64_t nowMs(const Clock& clock = Clock::system());

// Bytes of the random challenge of every request and presence check.
inline constexpr std::size_t kNonceBytes = 16;

// "KESTRAN-UNLOCK-v1|" macID "|" Base64(nonce) "|" ts
Bytes unlockPayload(const Uuid& macID, const Bytes& nonce, std::int64_t ts);
// "KESTRAN-NEAR-v1|" macID "|" Base64(nonce) "|" rssi
Bytes nearPayload(const Uuid& macID, const Bytes& nonce, std::int64_t rssi);
// "KESTRAN-NEAR-v2|" macID "|" phoneID "|" Base64(nonce)
Bytes nearProofPayload(const Uuid& macID, const Uuid& phoneID, const Bytes& nonce);
// "KESTRAN-NEARKEY-v1|" macID "|" ts "|" then the raw key bytes
Bytes nearKeyPayload(const Uuid& macID, const Bytes& pub, std::int64_t ts);
// "KESTRAN-PAIR-v1|" macID "|" phoneID "|" then the raw key bytes
Bytes pairPayload(const Uuid& macID, const Uuid& phoneID, const Bytes& pub);

// Whether `pub` is exactly a 65-byte uncompressed P-256 point on the curve.
bool isPublicKey(const Bytes& pub);
// False for any key that is not exactly such a point and any signature that is not 64 bytes.
bool validSig(const Bytes& pub, const Bytes& sig, const Bytes& payload);

// Ages are `now - sentAt` in seconds on the caller's uptime clock. Absent when accepted, else the
// localised reason.
std::optional<std::string> verifyNearProof(const NearProof& proof, const Bytes& nearPub,
                                           const Uuid& macID, const Bytes& sentNonce, double sentAt,
                                           double now);
std::optional<std::string> verifyUnlock(const UnlockResponse& response, const Bytes& phonePub,
                                        const Uuid& macID, const Bytes& pendingNonce,
                                        double pendingSentAt, double now);

Bytes hmacSHA256(const Bytes& key, const Bytes& data);

} // namespace kestran::KestranCrypto
