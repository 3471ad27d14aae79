// The fuzzed code needs only the lookup of localised texts from the application library, which
// would bring the resources and the rest of the application along; the key and the values' plain
// text forms are enough here.
#include "app/l10n.h"

namespace kestran {

std::string interpolationText(std::string_view s)
{
    return std::string(s);
}

std::string interpolationText(const char* s)
{
    return s ? s : "";
}

std::string interpolationText(const std::string& s)
{
    return s;
}

std::string interpolationText(bool b)
{
    return b ? "true" : "false";
}

std::string interpolationText(double d)
{
    return std::to_string(d);
}

std::string interpolationText(float f)
{
    return std::to_string(f);
}

std::string L(const LS& text)
{
    return text.key;
}

} // namespace kestran
