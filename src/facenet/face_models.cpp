#include "facenet/face_models.h"

#include "base/made.h"

namespace kestran {

FaceModels& FaceModels::shared()
{
    return Made<FaceModels>::get();
}

FaceModels::FaceModels(NetRuntime::LogSink log)
    : log_(std::move(log)), embedding_([this] {
          const auto dir = SFace::modelDir();
          return dir ? SFace::load(*dir, log_) : nullptr;
      }),
      descriptor_([this] {
          const auto dir = FaceDescriptor::modelDir();
          return dir ? FaceDescriptor::load(*dir, log_, &refusal_) : nullptr;
      })
{}

SFace* FaceModels::embedding()
{
    return embedding_.get();
}

bool FaceModels::embeddingInstalled() const
{
    if (const auto loaded = embedding_.loaded())
        return *loaded;
    const auto dir = SFace::modelDir();
    return dir && SFace::present(*dir);
}

FaceDescriptor* FaceModels::descriptor()
{
    return descriptor_.get();
}

bool FaceModels::descriptorInstalled() const
{
    if (const auto loaded = descriptor_.loaded())
        return *loaded;
    const auto dir = FaceDescriptor::modelDir();
    return dir && FaceDescriptor::present(*dir);
}

std::optional<bool> FaceModels::descriptorLoaded() const
{
    return descriptor_.loaded();
}

std::optional<std::string> FaceModels::refusal() const
{
    return descriptor_.loaded() == false ? refusal_ : std::nullopt;
}

} // namespace kestran
