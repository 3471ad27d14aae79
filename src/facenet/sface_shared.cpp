// The process's runtime and where its model is found.
#include "facenet/sface.h"

#include "app/log.h"
#include "facenet/model_dir.h"

namespace kestran {

std::optional<std::filesystem::path> SFace::modelDir()
{
    return kestran::modelDir("sface", "sface.json", "KESTRAN_SFACE_DIR");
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
