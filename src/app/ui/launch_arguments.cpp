#include "app/ui/launch_arguments.h"

#include <algorithm>

namespace kestran {

std::optional<std::string> selfTestDirectory(const std::vector<std::string>& arguments)
{
    const auto flag = std::find(arguments.begin(), arguments.end(), "--selftest");
    if (flag == arguments.end() || flag + 1 == arguments.end())
        return std::nullopt;
    return *(flag + 1);
}

} // namespace kestran
