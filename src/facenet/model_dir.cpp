#include "facenet/model_dir.h"

#include "platform/resources/resource_dirs.h"

#include <cstdlib>

namespace kestran {

std::optional<std::filesystem::path> modelDir(const char* folder, const char* graphFile,
                                              const char* override)
{
    // A folder the user names is the one used, whatever it holds: a model missing or broken there
    // is never replaced by the bundled one without a word.
    if (const char* env = std::getenv(override); env && *env)
        return std::filesystem::path(env);
    std::error_code ec;
    const auto bundled = std::filesystem::path(resourceDir()) / folder;
    if (std::filesystem::exists(bundled / graphFile, ec))
        return bundled;
    return std::nullopt;
}

} // namespace kestran
