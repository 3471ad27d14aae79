#pragma once

#include "base/bytes.h"
#include "phone/messages.h"

#include <optional>

// The one encoder and decoder of the link's messages, for each message type of messages.h.
namespace kestran::Wire {

// Compact JSON with sorted keys, absent optionals left out and "/" written "\/". Empty when the
// value cannot be encoded (a text that is not UTF-8).
template <class Message> Bytes encode(const Message& value);

// Absent unless `bytes` is one JSON object holding every required key with a value of the right
// kind; optional keys may be missing or null; unknown keys are ignored.
template <class Message> std::optional<Message> decode(const Bytes& bytes);

} // namespace kestran::Wire
