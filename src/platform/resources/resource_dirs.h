#pragma once

#include <optional>
#include <string>

namespace kestran {

// The folder of the application's resources: $KESTRAN_RESOURCES, else <executable>/../share/kestran,
// else the source tree's resources/.
std::string resourceDir();
// The path of a resource "<name>.<ext>" when the file exists.
std::optional<std::string> resourcePath(const std::string& name, const std::string& ext);

} // namespace kestran
