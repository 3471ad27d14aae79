#pragma once

#include "base/bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// Standard Base64 ("+" and "/") with "=" padding and no line breaks.
std::string base64Encode(const Bytes& bytes);
// Strict reverse of base64Encode: the length is a multiple of four, only the standard alphabet,
// at most two "=" and only at the end, and unused bits of the last group are zero. Anything else
// gives absent.
std::optional<Bytes> base64Decode(std::string_view text);

// URL-safe Base64: "-" for "+", "_" for "/", no padding.
std::string base64URLEncode(const Bytes& bytes);
// Maps "-" and "_" back, pads with "=" to a multiple of four and decodes strictly; padded text
// and the standard alphabet are read alike.
std::optional<Bytes> base64URLDecode(std::string_view text);

} // namespace kestran
