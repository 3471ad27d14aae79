#include "facenet/sface.h"

#include "app/l10n.h"
#include "facenet/model_dir.h"

#include <cmath>

namespace kestran {

const NetRuntime::Model& SFace::model()
{
    static const NetRuntime::Model model{
        .graphFile = "sface.json",
        .weightFile = "sface.bin",
        .input = {kInputChannels, kInputSide, kInputSide},
        .outputSize = static_cast<std::int64_t>(kEmbeddingSize),
        .notLoaded =
            [](const std::string& why) { return L("SFACE: модель не загружена — %@", why); },
        .unknownOperator =
            [](const std::string& op) { return L("SFACE: неизвестный слой %@", op); },
    };
    return model;
}

std::unique_ptr<SFace> SFace::load(const std::filesystem::path& dir, const LogSink& log)
{
    auto net = NetRuntime::load(dir, model(), log);
    return net ? std::unique_ptr<SFace>(new SFace(std::move(net))) : nullptr;
}

std::optional<std::vector<float>> SFace::embed(const std::vector<float>& chw)
{
    auto out = net_->run(chw);
    if (!out)
        return std::nullopt;
    float sumOfSquares = 0.0f;
    for (float v : *out)
        sumOfSquares += v * v;
    const float norm = std::sqrt(sumOfSquares);
    if (!(sumOfSquares > 0.0f) || !std::isfinite(norm))
        return std::nullopt;
    for (auto& v : *out)
        v /= norm;
    return out;
}

std::optional<std::filesystem::path> SFace::modelDir()
{
    return kestran::modelDir("sface", "sface.json", "KESTRAN_SFACE_DIR");
}

bool SFace::present(const std::filesystem::path& dir)
{
    return NetRuntime::present(dir, model());
}

float SFace::cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || a.size() != b.size())
        return -1.0f;
    float dot = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        dot += a[i] * b[i];
    return dot;
}

} // namespace kestran
