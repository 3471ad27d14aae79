#include "base/number_text.h"

#include <charconv>

namespace kestran {

std::string fixedText(double value, int decimals)
{
    char buffer[400]; // the longest double in fixed notation, with room for the decimals
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace kestran
