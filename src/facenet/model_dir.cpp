#include "facenet/model_dir.h"

#include "platform/resources/resource_dirs.h"

#include <cstdlib>

namespace kestran {

std::optional<std::filesystem::path> modelDir(const char* folder, const char* graphFile,
                                              const char* override)
{
    std::error_code ec;
    const auto bundled = std::filesystem::path(resourceDir()) / folder;
    if (std::filesystem::exists(bundled / graphFile, ec))
        return bundled;
    if (const char* env = std::getenv(override))
        return std::filesystem::path(env);
    return std::nullopt;
}

} // namespace kestran
