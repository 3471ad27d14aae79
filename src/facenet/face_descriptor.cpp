#include "facenet/face_descriptor.h"

#include "app/l10n.h"
#include "app/log.h"
#include "platform/resources/resource_dirs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestran {

std::unique_ptr<FaceDescriptor> FaceDescriptor::load(const std::filesystem::path& dir,
                                                     const NetRuntime::LogSink& log)
{
    const NetRuntime::Model model{
        .graphFile = "descriptor.json",
        .weightFile = "descriptor.bin",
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
    std::error_code ec;
    const auto bundled = std::filesystem::path(resourceDir()) / "descriptor";
    if (std::filesystem::exists(bundled / "descriptor.json", ec))
        return bundled;
    if (const char* env = std::getenv("KESTRAN_DESCRIPTOR_DIR"))
        return std::filesystem::path(env);
    return std::nullopt;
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
