#pragma once

#include "facenet/sface.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kestran {

// The graph of a model, checked against its weight file and resolved into steps whose shapes are
// all known, so that a run needs no further checks. Tensor names become slots of the environment.
struct SFacePlan {
    // Each tensor of a run is bounded by this many float32 values (256 MiB)…
    static constexpr std::int64_t kMaxValues = std::int64_t{1} << 26;
    // …and so is all the working memory of a run together…
    static constexpr std::int64_t kMaxWorkingValues = std::int64_t{1} << 26;
    // …and the weights: the extent of the tensors in "sface.bin", and the values a run copies out.
    static constexpr std::int64_t kMaxWeightValues = std::int64_t{1} << 26;

    enum class Kind { sub, mul, conv, depthwise, batchNorm, prelu, pass, flatten, gemm };

    struct Shape {
        std::int64_t c = 0, h = 0, w = 0;
        std::int64_t size() const { return c * h * w; }
    };

    // A batch normalisation or PReLU applied to a convolution's output while it is still in cache;
    // the same arithmetic as the separate step.
    struct Epilogue {
        Kind kind = Kind::batchNorm;
        std::string scale, bias, mean, var; // the batch normalisation's tensors, or the slope
        float epsilon = 1e-5f;
    };

    struct Step {
        Kind kind = Kind::pass;
        int in = 0;
        int out = 0;
        std::vector<int> alsoCleared; // slots of fused steps' inputs
        Shape from, to;
        std::string weight; // Sub/Mul value, Conv/Gemm weight, PRelu slope, BN scale
        std::string bias;   // Conv/Gemm bias when its length fits, BN B; empty when none
        std::string mean, var;
        float epsilon = 1e-5f;
        // Conv
        std::int64_t group = 1, perGroupIn = 0, kH = 1, kW = 1, sH = 1, sW = 1;
        std::int64_t padTop = 0, padLeft = 0;
        bool planesAsColumns = false; // 1 × 1, stride 1, no padding: no column matrix
        // Gemm
        std::int64_t rows = 0, cols = 0;
        bool transB = false;
        std::vector<Epilogue> epilogue;
    };

    int inputSlot = 0;
    int outputSlot = 0;
    int slotCount = 0;
    std::int64_t largestColumns = 0; // values of the largest column matrix
    std::int64_t largestTensor = 0;  // values of the largest tensor of a run, the input included
    std::vector<Step> steps;
};

// The number of float32 values "sface.bin" needs to hold every tensor of `meta`; tensors with a
// negative or overflowing place count as empty here (the plan refuses them).
std::int64_t weightExtent(const SFace::Meta& meta);

// Checks `meta` against the weight file's values and builds its plan; otherwise gives the log line
// that says why the model cannot be run.
std::variant<SFacePlan, std::string> planModel(const SFace::Meta& meta,
                                               std::span<const float> weights);

} // namespace kestran
