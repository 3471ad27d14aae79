#pragma once

#include <filesystem>
#include <optional>

namespace kestran {

// Where a network's model is found: the resources' `folder` when it holds `graphFile`, else the
// folder named by the environment variable `override`, else none.
std::optional<std::filesystem::path> modelDir(const char* folder, const char* graphFile,
                                              const char* override);

} // namespace kestran
