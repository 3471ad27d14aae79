#include "facenet/face_descriptor.h"

#include "app/l10n.h"
#include "app/log.h"
#include "facenet/model_dir.h"
#include "facenet/shared_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestran {
namespace {

constexpr const char* kDirVariable = "KESTRAN_DESCRIPTOR_DIR";

const NetRuntime::Model& descriptorModel()
{
    static const NetRuntime::Model model{
        .graphFile = "descriptor.json",
        .weightFile = "descriptor.bin",
        .recordFile = "descriptor.sha256",
        .input = {3, FaceDescriptor::kSide, FaceDescriptor::kSide},
        .outputSize = static_cast<std::int64_t>(FaceDescriptor::kSize),
        .notLoaded =
            [](const std::string& why) {
                return L("ДЕСКРИПТОР ЛИЦА: модель не загружена — %@", why);
            },
        .unknownOperator =
            [](const std::string& op) { return L("ДЕСКРИПТОР ЛИЦА: неизвестный слой %@", op); },
    };
    return model;
}

// Why the process's load refused the model; written by that load before it is done.
std::optional<std::string>& keptRefusal()
{
    static std::optional<std::string> why;
    return why;
}

// The model's description with each refusal's reason kept in `why` as well as logged.
NetRuntime::Model keepingRefusal(std::optional<std::string>& why)
{
    NetRuntime::Model model = descriptorModel();
    model.notLoaded = [&why, line = model.notLoaded](const std::string& reason) {
        why = reason;
        return line(reason);
    };
    model.unknownOperator = [&why, line = model.unknownOperator](const std::string& op) {
        why = L("неизвестный слой %@", op);
        return line(op);
    };
    return model;
}

SharedModel<FaceDescriptor>& sharedDescriptor()
{
    static SharedModel<FaceDescriptor> model([] {
        const auto dir = FaceDescriptor::modelDir();
        return dir ? FaceDescriptor::load(*dir, Log::write, &keptRefusal()) : nullptr;
    });
    return model;
}

} // namespace

std::unique_ptr<FaceDescriptor> FaceDescriptor::load(const std::filesystem::path& dir,
                                                     const NetRuntime::LogSink& log,
                                                     std::optional<std::string>* refusal)
{
    auto net = refusal ? NetRuntime::load(dir, keepingRefusal(*refusal), log)
                       : NetRuntime::load(dir, descriptorModel(), log);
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
    return kestran::modelDir("descriptor", "descriptor.json", kDirVariable);
}

FaceDescriptor* FaceDescriptor::shared()
{
    return sharedDescriptor().get();
}

bool FaceDescriptor::installed()
{
    if (const auto done = loaded())
        return *done;
    const auto dir = modelDir();
    return dir && NetRuntime::present(*dir, descriptorModel());
}

std::optional<bool> FaceDescriptor::loaded()
{
    return sharedDescriptor().loaded();
}

std::optional<std::string> FaceDescriptor::refusal()
{
    return loaded() == false ? keptRefusal() : std::nullopt;
}

std::optional<std::string> FaceDescriptor::namedDir()
{
    if (const char* named = std::getenv(kDirVariable); named && *named)
        return std::string(named);
    return std::nullopt;
}

std::string FaceDescriptor::missingAdvice()
{
    // The folder the user named is where the model was looked for: installing it elsewhere
    // would change nothing.
    const auto named = namedDir();
    if (const auto why = refusal())
        return named ? L("Модель лица в папке %@ (KESTRAN_DESCRIPTOR_DIR) не принята: %@. Положи "
                         "туда исправную",
                         *named, *why)
                     : L("Модель лица не принята: %@. Установи её заново "
                         "(scripts/install-deps.sh)",
                         *why);
    if (named)
        return L("Модели лица нет в папке %@ (KESTRAN_DESCRIPTOR_DIR): без неё лица различаются "
                 "плохо",
                 *named);
    return L("Установи модель лица (scripts/install-deps.sh): без неё лица различаются плохо");
}

} // namespace kestran
