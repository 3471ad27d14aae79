#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestran {

// The self-test's output directory: the argument after the first "--selftest", when there is
// one. A "--selftest" in last position asks for nothing and later ones are not looked at.
std::optional<std::string> selfTestDirectory(const std::vector<std::string>& arguments);

} // namespace kestran
