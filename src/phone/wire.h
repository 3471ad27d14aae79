#pragma once

#include "base/bytes.h"
#include "phone/messages.h"

#include <optional>

// The one encoder and decoder of the link's messages.
namespace kestran::Wire {

// Compact JSON with sorted keys, absent optionals left out and "/" written "\/". Empty when the
// value cannot be encoded (a text that is not UTF-8).
Bytes encode(const MacInfo& value);
Bytes encode(const UnlockRequest& value);
Bytes encode(const UnlockResponse& value);
Bytes encode(const PresencePing& value);
Bytes encode(const PresenceReply& value);
Bytes encode(const NearProof& value);
Bytes encode(const PresenceKey& value);
Bytes encode(const PresenceMsg& value);
Bytes encode(const PairRequest& value);
Bytes encode(const PairResult& value);

// Absent unless `bytes` is one JSON object holding every required key with a value of the right
// kind; optional keys may be missing or null; unknown keys are ignored.
template <class Message> std::optional<Message> decode(const Bytes& bytes);

template <> std::optional<MacInfo> decode<MacInfo>(const Bytes& bytes);
template <> std::optional<UnlockRequest> decode<UnlockRequest>(const Bytes& bytes);
template <> std::optional<UnlockResponse> decode<UnlockResponse>(const Bytes& bytes);
template <> std::optional<PresencePing> decode<PresencePing>(const Bytes& bytes);
template <> std::optional<PresenceReply> decode<PresenceReply>(const Bytes& bytes);
template <> std::optional<NearProof> decode<NearProof>(const Bytes& bytes);
template <> std::optional<PresenceKey> decode<PresenceKey>(const Bytes& bytes);
template <> std::optional<PresenceMsg> decode<PresenceMsg>(const Bytes& bytes);
template <> std::optional<PairRequest> decode<PairRequest>(const Bytes& bytes);
template <> std::optional<PairResult> decode<PairResult>(const Bytes& bytes);

} // namespace kestran::Wire
