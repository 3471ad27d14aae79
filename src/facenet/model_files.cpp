// Reading a model's files: the description and the weights, each through one descriptor, bounded
// before they are hashed or parsed, and checked against the converter's record from the bytes read.
#include "app/l10n.h"
#include "facenet/model_record.h"
#include "facenet/net_runtime.h"
#include "facenet/regular_file.h"

namespace kestran {
namespace {

// A graph description of a real model is a few dozen kilobytes; anything this large is not one,
// and is refused before it is parsed.
constexpr std::uint64_t kMaxGraphBytes = 1u << 20;
// Room in the weight file past its last tensor: the file may hold values that no tensor names.
constexpr std::uint64_t kWeightSlackBytes = 1u << 20;

std::uint64_t weightBound(std::int64_t extent)
{
    return static_cast<std::uint64_t>(extent) * sizeof(float) + kWeightSlackBytes;
}

// One model file opened for reading; none when it is missing (silently only where `quietMissing`:
// no model was supplied) or, with one log line, when it is no regular file of a fitting size.
std::optional<RegularFile> openModelFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                         bool quietMissing, const NetRuntime::Model& model,
                                         const NetRuntime::LogSink& log)
{
    auto opened = RegularFile::open(path, maxBytes);
    if (auto* file = std::get_if<RegularFile>(&opened))
        return std::move(*file);
    const auto name = path.filename().string();
    switch (std::get<RegularFile::Refusal>(opened)) {
    case RegularFile::Refusal::missing:
        if (!quietMissing)
            log(model.notLoaded(L("нет файла %@", name)));
        break;
    case RegularFile::Refusal::notRegular:
        log(model.notLoaded(L("%@: не обычный файл", name)));
        break;
    case RegularFile::Refusal::tooLarge:
        log(model.notLoaded(L("%@: файл больше предела (%@ Б)", name, maxBytes)));
        break;
    case RegularFile::Refusal::unreadable:
        log(model.notLoaded(L("%@ не читается", name)));
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<NetRuntime::Files> NetRuntime::read(const std::filesystem::path& dir,
                                                  const Model& model, const LogSink& log)
{
    const auto graphFile = openModelFile(dir / model.graphFile, kMaxGraphBytes, true, model, log);
    if (!graphFile)
        return std::nullopt;
    std::optional<ModelRecord> record;
    if (!model.recordFile.empty()) {
        auto read = ModelRecord::read(dir, model.recordFile, {model.graphFile, model.weightFile});
        if (auto* why = std::get_if<std::string>(&read)) {
            log(model.notLoaded(*why));
            return std::nullopt;
        }
        record.emplace(std::move(std::get<ModelRecord>(read)));
    }
    const auto text = graphFile->readAll();
    if (!text) {
        log(model.notLoaded(L("%@ не читается", model.graphFile)));
        return std::nullopt;
    }
    if (record) {
        if (const auto why = record->mismatch(model.graphFile, text->data(), text->size())) {
            log(model.notLoaded(*why));
            return std::nullopt;
        }
    }
    std::string error;
    auto graph = decodeNetGraph(*text, error);
    if (!graph) {
        log(model.notLoaded(model.graphFile + ": " + error));
        return std::nullopt;
    }
    // The weight file is bounded by what the tensors need before anything of it is read.
    const std::int64_t extent = weightExtent(*graph);
    if (extent > NetPlan::kMaxWeightValues) {
        log(model.notLoaded(L("тензорам нужно значений: %@, больше предела %@", extent,
                              NetPlan::kMaxWeightValues)));
        return std::nullopt;
    }
    // A pair its converter recorded was installed: its weight file missing is said. A model
    // without a record may be supplied half, which counts as not supplied.
    const auto weightFile = openModelFile(dir / model.weightFile, weightBound(extent),
                                          model.recordFile.empty(), model, log);
    if (!weightFile)
        return std::nullopt;
    // Read whole into memory once: the bytes hashed are the bytes the runtime is built from, and
    // later changes to the file (a converter or a package update writing it in place, a file
    // swapped in) cannot reach a run.
    const auto bytes = static_cast<std::size_t>(weightFile->size());
    FloatBlock weights((bytes + sizeof(float) - 1) / sizeof(float));
    if (!weightFile->readAt(0, weights.data(), bytes)) {
        log(model.notLoaded(L("%@ не читается", model.weightFile)));
        return std::nullopt;
    }
    if (record) {
        if (const auto why = record->mismatch(model.weightFile, weights.data(), bytes)) {
            log(model.notLoaded(*why));
            return std::nullopt;
        }
    }
    return Files{std::move(*graph), std::move(weights),
                 static_cast<std::int64_t>(bytes / sizeof(float))};
}

bool NetRuntime::present(const std::filesystem::path& dir, const Model& model)
{
    const auto regular = [&dir](const std::string& name, std::uint64_t bound) {
        return std::holds_alternative<RegularFile>(RegularFile::open(dir / name, bound));
    };
    if (!regular(model.graphFile, kMaxGraphBytes) ||
        !regular(model.weightFile, weightBound(NetPlan::kMaxWeightValues)))
        return false;
    return model.recordFile.empty() ||
           std::holds_alternative<ModelRecord>(
               ModelRecord::read(dir, model.recordFile, {model.graphFile, model.weightFile}));
}

} // namespace kestran
