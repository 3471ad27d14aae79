// The process's runtime and where its model is found.
#include "facenet/sface.h"

#include "app/log.h"
#include "platform/resources/resource_dirs.h"

#include <cstdlib>

namespace kestran {

std::optional<std::filesystem::path> SFace::modelDir()
{
    std::error_code ec;
    const auto bundled = std::filesystem::path(resourceDir()) / "sface";
    if (std::filesystem::exists(bundled / "sface.json", ec))
        return bundled;
    if (const char* env = std::getenv("KESTRAN_SFACE_DIR"))
        return std::filesystem::path(env);
    return std::nullopt;
}

SFace* SFace::shared()
{
    static const std::unique_ptr<SFace> instance = [] {
        const auto dir = modelDir();
        return dir ? load(*dir, Log::write) : nullptr;
    }();
    return instance.get();
}

} // namespace kestran
