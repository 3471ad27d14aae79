#include "facenet/face_descriptor.h"

#include "app/l10n.h"
#include "facenet/model_dir.h"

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

bool FaceDescriptor::present(const std::filesystem::path& dir)
{
    return NetRuntime::present(dir, descriptorModel());
}

std::optional<std::string> FaceDescriptor::namedDir()
{
    if (const char* named = std::getenv(kDirVariable); named && *named)
        return std::string(named);
    return std::nullopt;
}

std::string FaceDescriptor::missingAdvice(const std::optional<std::string>& refusal)
{
    // The folder the user named is where the model was looked for: installing it elsewhere
    // would change nothing.
    const auto named = namedDir();
    if (refusal)
        return named ? L("Модель лица в папке %@ (KESTRAN_DESCRIPTOR_DIR) не принята: %@. Положи "
                         "туда исправную",
                         *named, *refusal)
                     : L("Модель лица не принята: %@. Установи её заново "
                         "(scripts/install-deps.sh)",
                         *refusal);
    if (named)
        return L("Модели лица нет в папке %@ (KESTRAN_DESCRIPTOR_DIR): без неё лица различаются "
                 "плохо",
                 *named);
    return L("Установи модель лица (scripts/install-deps.sh): без неё лица различаются плохо");
}

} // namespace kestran
