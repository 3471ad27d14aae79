// The process's runtime and where its model is found.
#include "facenet/sface.h"

#include "app/log.h"
#include "facenet/model_dir.h"
#include "facenet/shared_model.h"

namespace kestran {
namespace {

SharedModel<SFace>& sharedSFace()
{
    static SharedModel<SFace> model([] {
        const auto dir = SFace::modelDir();
        return dir ? SFace::load(*dir, Log::write) : nullptr;
    });
    return model;
}

} // namespace

std::optional<std::filesystem::path> SFace::modelDir()
{
    return kestran::modelDir("sface", "sface.json", "KESTRAN_SFACE_DIR");
}

SFace* SFace::shared()
{
    return sharedSFace().get();
}

std::optional<bool> SFace::loaded()
{
    return sharedSFace().loaded();
}

bool SFace::installed()
{
    if (const auto loaded = SFace::loaded())
        return *loaded;
    const auto dir = modelDir();
    return dir && NetRuntime::present(*dir, model());
}

} // namespace kestran
