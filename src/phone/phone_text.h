#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestran {

// Longest name (in characters) kept from a phone.
inline constexpr std::size_t kPhoneNameLimit = 64;

// A text sent by a phone, made safe to log, store and show: control characters (C0, DEL, C1)
// and ill-formed UTF-8 are dropped, and the text is cut to `limit` characters.
std::string cleanPhoneText(std::string_view text, std::size_t limit = kPhoneNameLimit);

} // namespace kestran
