#pragma once

#include "base/bytes.h"
#include "base/uuid.h"

#include <cstdint>
#include <optional>
#include <string>

// The messages that cross the Bluetooth link. JSON keys are the field names; optional fields are
// left out when absent. Wire (wire.h) encodes and decodes them.
namespace kestran {

// Computer to phone: the value of the info characteristic.
struct MacInfo {
    std::int64_t v = 1;
    Uuid macID;
    std::string name;
    bool operator==(const MacInfo&) const = default;
};

// Computer to phone: notified and readable on the request characteristic.
struct UnlockRequest {
    Uuid macID;
    Bytes nonce;
    std::int64_t ts = 0; // wall-clock milliseconds since 1970
    bool operator==(const UnlockRequest&) const = default;
};

// Phone to computer, after Face ID. `sig` covers macID, nonce and ts only.
struct UnlockResponse {
    Uuid phoneID;
    Uuid macID;
    Bytes nonce;
    std::int64_t ts = 0;
    Bytes sig;
    std::optional<std::int64_t> rssi;
    std::optional<std::string> model;
    bool operator==(const UnlockResponse&) const = default;
};

// Computer to phone: the presence challenge.
struct PresencePing {
    Uuid macID;
    Bytes nonce;
    bool operator==(const PresencePing&) const = default;
};

// Phone to computer, inside a PresenceMsg: an answer signed with the presence key.
struct PresenceReply {
    Uuid phoneID;
    Bytes nonce;
    std::int64_t rssi = 0;
    Bytes sig;
    bool operator==(const PresenceReply&) const = default;
};

// Phone to computer, read from the phone's own characteristic by the near probe.
struct NearProof {
    Uuid phoneID;
    Bytes nonce;
    Bytes sig;
    bool operator==(const NearProof&) const = default;
};

// Phone to computer, inside a PresenceMsg: registers the presence key, signed with the pairing key.
struct PresenceKey {
    Uuid phoneID;
    Bytes pub;
    std::int64_t ts = 0;
    Bytes sig;
    std::optional<std::string> name;
    bool operator==(const PresenceKey&) const = default;
};

// Phone to computer: the value written to the presence characteristic.
struct PresenceMsg {
    std::optional<PresenceReply> reply;
    std::optional<PresenceKey> key;
    bool operator==(const PresenceMsg&) const = default;
};

// Phone to computer, after scanning the pairing code. `mac` does not cover `name`.
struct PairRequest {
    Uuid phoneID;
    std::string name;
    Bytes pub;
    Bytes mac;
    bool operator==(const PairRequest&) const = default;
};

// Computer to phone: notified on the pair characteristic to the phone that asked.
struct PairResult {
    bool ok = false;
    std::string macName;
    std::optional<std::string> error;
    bool operator==(const PairResult&) const = default;
};

} // namespace kestran
