#pragma once

#include "facenet/face_chip.h"
#include "facenet/net_runtime.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// The face-recognition network whose 128 values tell people apart by their Euclidean distance
// (a ResNet of 29 layers, trained on millions of faces): "descriptor.json" and "descriptor.bin",
// converted from the npm package @vladmandic/face-api by tools/face_descriptor, run on our own
// runtime on a 150 × 150 face chip cut from the 68 landmarks (FaceChip).
class FaceDescriptor {
public:
    // Its input is the face chip, channel by channel.
    static constexpr std::int64_t kSide = FaceChip::kSide;
    static constexpr std::size_t kInputSize = 3 * FaceChip::kPlane;
    static constexpr std::size_t kSize = 128;

    // Whether the files and their record are in `dir` (see NetRuntime::present), asked without
    // loading them.
    static bool present(const std::filesystem::path& dir);
    // $KESTRAN_DESCRIPTOR_DIR when it is set, else the resources' "descriptor" folder when it
    // holds "descriptor.json", else none.
    static std::optional<std::filesystem::path> modelDir();
    // What to do without the network, localised: install it with scripts/install-deps.sh, or,
    // where $KESTRAN_DESCRIPTOR_DIR names the folder, put it in that folder; for a model that was
    // refused (`refusal`), with the reason.
    static std::string missingAdvice(const std::optional<std::string>& refusal);
    // The folder $KESTRAN_DESCRIPTOR_DIR names, when it is set: the only place looked at.
    static std::optional<std::string> namedDir();
    // Loads and checks the model of `dir`. Without "descriptor.json" none, silently; a model that
    // is there but cannot be run, lacks "descriptor.bin" or does not match the converter's record
    // "descriptor.sha256" gives none and one line to `log`, whose reason `refusal` (when given)
    // keeps.
    static std::unique_ptr<FaceDescriptor> load(const std::filesystem::path& dir,
                                                const NetRuntime::LogSink& log,
                                                std::optional<std::string>* refusal = nullptr);

    // The chip's R, G and B planes of 150 × 150 (0…255) to the 128 values as the network gives
    // them; none for another input size or values that are not finite. Runs one at a time.
    std::optional<std::vector<float>> describe(const std::vector<float>& chw);

    NetRuntime& runtime() { return *net_; }

private:
    explicit FaceDescriptor(std::unique_ptr<NetRuntime> net) : net_(std::move(net)) {}

    std::unique_ptr<NetRuntime> net_;
};

} // namespace kestran
