#include "phone/phone_text.h"

#include <cstdint>

namespace kestran {

namespace {

// Length of the well-formed UTF-8 sequence at `i` and its code point; 0 when ill-formed.
std::size_t sequenceAt(std::string_view s, std::size_t i, std::uint32_t& cp)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

std::string cleanPhoneText(std::string_view text, std::size_t limit)
{
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size() && kept < limit;) {
        std::uint32_t cp = 0;
        const std::size_t n = sequenceAt(text, i, cp);
        if (n == 0) {
            ++i;
            continue;
        }
        const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
        if (!control) {
            out.append(text.substr(i, n));
            ++kept;
        }
        i += n;
    }
    return out;
}

} // namespace kestran
