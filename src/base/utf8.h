#pragma once

#include <string_view>

namespace kestran {

// Whether `text` is well-formed UTF-8: no overlong forms, surrogates, code points past U+10FFFF
// or cut-off sequences.
bool isValidUtf8(std::string_view text);

} // namespace kestran
