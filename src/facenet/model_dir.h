#pragma once

#include <filesystem>
#include <optional>

namespace kestran {

// Where a network's model is found: the folder named by the environment variable `override` when
// it is set (whatever that folder holds), else the resources' `folder` when it holds `graphFile`,
// else none.
std::optional<std::filesystem::path> modelDir(const char* folder, const char* graphFile,
                                              const char* override);

} // namespace kestran
