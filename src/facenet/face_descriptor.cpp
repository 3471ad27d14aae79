#include "facenet/face_descriptor.h"

#include "app/l10n.h"
#include "app/log.h"
#include "facenet/model_dir.h"

#include <algorithm>
#include <cmath>

namespace kestran {

std::unique_ptr<FaceDescriptor> FaceDescriptor::load(const std::filesystem::path& dir,
                                                     const NetRuntime::LogSink& log)
{
    const NetRuntime::Model model{
        .graphFile = "descriptor.json",
        .weightFile = "descriptor.bin",
        .recordFile = "descriptor.sha256",
        .input = {3, kSide, kSide},
        .outputSize = static_cast<std::int64_t>(kSize),
        .notLoaded =
            [](const std::string& why) {
                return L("ДЕСКРИПТОР ЛИЦА: модель не загружена — %@", why);
            },
        .unknownOperator =
            [](const std::string& op) { return L("ДЕСКРИПТОР ЛИЦА: неизвестный слой %@", op); },
    };
    auto net = NetRuntime::load(dir, model, log);
    return net ? std::unique_ptr<FaceDescriptor>(new FaceDescriptor(std::move(net))) : nullptr;
}

std::optional<std::vector<float>> FaceDescriptor::describe(const std::vector<float>& chw)
{
    auto out = net_->run(chw);
    if (!out || !std::all_of(out->begin(), out->end(), [](float v) { return std::isfinite(v); }))
        return std::nullopt;
    return out;
}

std::optional<std::filesystem::path> FaceDescriptor::modelDir()
{
    return kestran::modelDir("descriptor", "descriptor.json", "KESTRAN_DESCRIPTOR_DIR");
}

FaceDescriptor* FaceDescriptor::shared()
{
    static const std::unique_ptr<FaceDescriptor> instance = [] {
        const auto dir = modelDir();
        return dir ? load(*dir, Log::write) : nullptr;
    }();
    return instance.get();
}

} // namespace kestran
