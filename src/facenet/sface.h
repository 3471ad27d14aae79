#pragma once

#include "facenet/net_graph.h"
#include "facenet/net_runtime.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// The face-embedding network: "sface.json" (the graph) and "sface.bin" (little-endian float32
// weights) run on our own runtime, from an aligned 3 × 112 × 112 face to 128 values of unit length.
class SFace {
public:
    static constexpr std::int64_t kInputChannels = 3;
    static constexpr std::int64_t kInputSide = 112;
    static constexpr std::size_t kInputSize = 3 * 112 * 112;
    static constexpr std::size_t kEmbeddingSize = 128;

    using AttrValue = NetGraph::AttrValue;
    using LogSink = NetRuntime::LogSink;

    // Whether both files are in `dir`, asked without loading them.
    static bool present(const std::filesystem::path& dir);
    // $KESTRAN_SFACE_DIR when it is set, else the resources' "sface" folder when it holds
    // "sface.json", else none.
    static std::optional<std::filesystem::path> modelDir();
    // Loads and checks the model of `dir`. Missing files give none silently; a model that is there
    // but cannot be run gives none and one line to `log`.
    static std::unique_ptr<SFace> load(const std::filesystem::path& dir, const LogSink& log);

    // 37,632 values (R, G, B planes of 112 × 112, 0…255) to 128 values of unit length; none for
    // another input size or an output that cannot be normalised. Runs one at a time.
    std::optional<std::vector<float>> embed(const std::vector<float>& chw);

    // The threads a run shares its layers over; see NetRuntime::setThreads.
    void setThreads(int count) { net_->setThreads(count); }
    int threads() const { return net_->threads(); }
    NetRuntime& runtime() { return *net_; }

    // The dot product; −1 when the first is empty or the lengths differ.
    static float cosine(const std::vector<float>& a, const std::vector<float>& b);

private:
    explicit SFace(std::unique_ptr<NetRuntime> net) : net_(std::move(net)) {}
    static const NetRuntime::Model& model();

    std::unique_ptr<NetRuntime> net_;
};

} // namespace kestran
