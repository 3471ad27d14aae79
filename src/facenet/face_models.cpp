#include "facenet/face_models.h"

#include "base/made.h"

namespace kestran {

namespace {

// Whether the model loaded, once its load was tried; before that, whether its files are there.
template <class Model> bool installed(const SharedModel<Model>& model)
{
    if (const auto loaded = model.loaded())
        return *loaded;
    const auto dir = Model::modelDir();
    return dir && Model::present(*dir);
}

} // namespace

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
    return installed(embedding_);
}

FaceDescriptor* FaceModels::descriptor()
{
    return descriptor_.get();
}

bool FaceModels::descriptorInstalled() const
{
    return installed(descriptor_);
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
