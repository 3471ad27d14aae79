#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The one UTF-8 decoder: strict, so overlong forms, surrogates, code points past U+10FFFF and
// cut-off sequences are all ill-formed.
namespace kestran {

struct Utf8Sequence {
    char32_t codePoint = 0;
    std::size_t length = 0; // in bytes, 1 to 4
};

// The well-formed sequence that starts at `text[at]`; none when the bytes there are not one.
std::optional<Utf8Sequence> utf8SequenceAt(std::string_view text, std::size_t at);

// Whether `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The code points of `text`; none when it is not well-formed UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view text);

// The longest start of well-formed `text` that is at most `maxBytes` long and ends on a
// character boundary.
std::string utf8Prefix(std::string_view text, std::size_t maxBytes);

} // namespace kestran
