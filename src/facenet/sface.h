#pragma once

#include "facenet/float_block.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kestran {

class MappedFile;
class WorkPool;
struct SFacePlan;

// Our own runtime for the face-embedding network: a single chain of Sub, Mul, Conv,
// BatchNormalization, PRelu, Dropout, Flatten and Gemm read from "sface.json" (the graph) and
// "sface.bin" (little-endian float32 weights). The model is checked completely when it loads, so a
// model that loads runs on every frame, and one that does not is rejected once, with one log line.
class SFace {
public:
    static constexpr std::int64_t kInputChannels = 3;
    static constexpr std::int64_t kInputSide = 112;
    static constexpr std::size_t kInputSize = 3 * 112 * 112;
    static constexpr std::size_t kEmbeddingSize = 128;

    // One attribute value: a number, or a list of integers.
    struct AttrValue {
        std::variant<double, std::vector<std::int64_t>> value;

        double num() const;
        // A number becomes a one-element list, truncated toward zero; none when it is not finite
        // or outside the signed 64-bit range.
        std::optional<std::vector<std::int64_t>> list() const;
    };

    struct Node {
        std::string op;
        std::vector<std::string> in;
        std::vector<std::string> out;
        std::map<std::string, AttrValue> attrs;
    };

    struct TensorInfo {
        std::vector<std::int64_t> dims;
        std::int64_t offset = 0; // in float32 values from the start of "sface.bin"
        std::int64_t count = 0;
    };

    struct Meta {
        std::string input;
        std::string output;
        std::vector<Node> nodes;
        std::map<std::string, TensorInfo> tensors;
    };

    // One tensor during a run, channel-major.
    struct T {
        std::int64_t c = 0;
        std::int64_t h = 0;
        std::int64_t w = 0;
        std::vector<float> d;
    };

    using LogSink = std::function<void(const std::string&)>;

    // The process's runtime, loaded at the first call from `modelDir()`; null for the whole run
    // when there is no model or it did not load.
    static SFace* shared();
    // The resources' "sface" folder when it holds "sface.json", else $KESTRAN_SFACE_DIR, else none.
    static std::optional<std::filesystem::path> modelDir();
    // Loads and checks the model of `dir`. Missing files give none silently; a model that is there
    // but cannot be run gives none and one line to `log`.
    static std::unique_ptr<SFace> load(const std::filesystem::path& dir, const LogSink& log);

    ~SFace();
    SFace(const SFace&) = delete;
    SFace& operator=(const SFace&) = delete;

    // 37,632 values (R, G, B planes of 112 × 112, 0…255) to 128 values of unit length; none for
    // another input size or an output that cannot be normalised. Runs one at a time.
    std::optional<std::vector<float>> embed(const std::vector<float>& chw);

    // The threads a run shares its layers over, the caller's included: `count`, or for 0 the
    // default, every core the process may use (one on a machine of one or two cores). Any count
    // gives the same embedding.
    void setThreads(int count);
    int threads() const;

    // The dot product; −1 when the first is empty or the lengths differ.
    static float cosine(const std::vector<float>& a, const std::vector<float>& b);

private:
    SFace(Meta meta, std::unique_ptr<MappedFile> weights, std::unique_ptr<SFacePlan> plan);

    class Run; // the steps of one embedding, with `lock_` held
    friend class Run;

    // A weight tensor's values in the cache.
    using Values = std::span<const float>;

    // The values of a weight tensor of the plan, from the cache; `lock_` is held.
    const Values& param(const std::string& name) const;
    // Copies every weight tensor of the plan out of the mapped file into the cache, in one block,
    // the copies shared out over the threads; the first run does it, with `lock_` held.
    void fillCache();

    Meta meta_;
    std::unique_ptr<MappedFile> weights_;
    std::unordered_map<std::string, Values> cache_;
    FloatBlock cacheBlock_; // the values of `cache_`
    bool cacheFilled_ = false;
    std::mutex lock_;
    std::unique_ptr<SFacePlan> plan_;
    std::vector<float> columns_;                // room for the largest column matrix of the graph
    std::array<std::vector<float>, 2> tensors_; // a run's tensor and the next, each of the largest
    std::unique_ptr<WorkPool> pool_;
};

} // namespace kestran
